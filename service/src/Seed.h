// Fills a data folder with demonstration content: the announcement, the navigation
// page, eight advertisement pictures, a few articles per category and one account.
// Only what is missing is written, so seeding an existing folder keeps its data.
#pragma once

#include <string>

namespace radirivo::service {

class Service;

struct SeedOptions {
    std::string version = "1.0.0"; // announced version: the shipped one, so no update is offered
    std::string demoUser = "demo";
    std::string demoPassword = "demo123";
};

// Throws std::runtime_error when a file cannot be written.
void seedDemoData(Service &service, const SeedOptions &options);

// Writes a banner picture as a baseline JPEG; exposed for the tests.
bool writeBannerJpeg(const std::string &file, int width, int height, int hue);

} // namespace radirivo::service
