/*
 * Fills a service's data folder with demonstration content, writing only what is absent.
 * seedDemoData checks each piece in turn: the announcement file, the navigation page, eight banner
 * pictures, the demo articles when the store holds none, and the demo account when one is named
 * and absent. Banners are drawn pixel by pixel with hueToRgb and encoded through libjpeg by
 * writeBannerJpeg. A failed write or hash throws std::runtime_error, and whatever was written
 * before it stays on disk.
 */
#include "Seed.h"

#include "Announcement.h"
#include "Service.h"
#include "Store.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace radirivo::service {
namespace {

// An existing file is left as it is, even when its content differs. A stream that could not open
// is in a failed state, so the flush test reports it too.
void writeIfMissing(const std::filesystem::path &file, const std::string &content) {
    if (std::filesystem::exists(file))
        return;
    std::ofstream out(file, std::ios::binary);
    out << content;
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

// HSV-like colour wheel, enough to tell the eight banners apart.
void hueToRgb(int hue, double light, unsigned char rgb[3]) {
    // h lies in [0, 6) for non-negative hues. For example, hue 90 gives h 1.5 and x 0.5, so case 1
    // yields r 0.5 and g 1.
    const double h = (hue % 360) / 60.0;
    const double x = 1.0 - std::abs(std::fmod(h, 2.0) - 1.0);
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
    case 0:
        r = 1, g = x;
        break;
    case 1:
        r = x, g = 1;
        break;
    case 2:
        g = 1, b = x;
        break;
    case 3:
        g = x, b = 1;
        break;
    case 4:
        r = x, b = 1;
        break;
    default:
        r = 1, b = x;
        break;
    }
    // Each channel stays between 0.25 and 0.85 of 255. Full red at light 1 gives 216, so no banner
    // is ever pure black or white.
    rgb[0] = static_cast<unsigned char>(255 * (0.25 + 0.6 * r * light));
    rgb[1] = static_cast<unsigned char>(255 * (0.25 + 0.6 * g * light));
    rgb[2] = static_cast<unsigned char>(255 * (0.25 + 0.6 * b * light));
}

const char *kNavPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>健康导航</title></head>
<body>
<h3>健康导航</h3>
<ul>
<li><a href="https://www.who.int/health-topics/diabetes" target="_blank">世界卫生组织：糖尿病</a></li>
<li><a href="https://www.idf.org/" target="_blank">国际糖尿病联盟</a></li>
<li><a href="https://diabetes.org/" target="_blank">美国糖尿病协会</a></li>
</ul>
</body></html>
)";

struct DemoArticle {
    const char *type, *title, *slug;
};
const DemoArticle kArticles[] = {
    {"饮食", "糖尿病患者的早餐搭配", "diet-breakfast"},
    {"饮食", "认识食物的血糖生成指数", "diet-glycemic-index"},
    {"饮食", "控制主食量的几个小办法", "diet-staple-food"},
    {"运动", "饭后散步多久最合适", "exercise-walking"},
    {"运动", "适合中老年人的有氧运动", "exercise-aerobic"},
    {"运动", "运动前后如何监测血糖", "exercise-monitoring"},
    {"药物", "口服降糖药的服用时间", "medication-timing"},
    {"药物", "胰岛素的保存与注射", "medication-insulin"},
    {"药物", "低血糖的识别与处理", "medication-hypoglycemia"},
};

} // namespace

bool writeBannerJpeg(const std::string &file, int width, int height, int hue) {
    FILE *out = std::fopen(file.c_str(), "wb");
    if (!out)
        return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A horizontal gradient with diagonal stripes.
            const double light = 0.55 + 0.45 * x / std::max(1, width - 1);
            // Every fourth diagonal band of 12 pixels, measured along x+y, is turned 25 degrees
            // round the wheel and dimmed to 0.8.
            const bool stripe = ((x + y) / 12) % 4 == 0;
            hueToRgb(hue + (stripe ? 25 : 0), stripe ? light * 0.8 : light, &row[static_cast<size_t>(x) * 3]);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // fclose can still fail while flushing buffered bytes, so its result decides success.
    return std::fclose(out) == 0;
}

void seedDemoData(Service &service, const SeedOptions &options) {
    const std::filesystem::path dir = service.dataDir();
    const auto annFile = dir / Announcement::kFileName;
    if (!std::filesystem::exists(annFile)) {
        Announcement a;
        a.version = options.version;
        // Eight slots, one per advertisement picture written below.
        for (size_t i = 0; i < 8; ++i) {
            a.adStamps[i] = Announcement::kContentStamp;
            a.adLinks[i] = "https://example.org/radirivo/ad" + std::to_string(i) + ".html";
        }
        a.navStamp = Announcement::kContentStamp;
        if (!a.save(annFile))
            throw std::runtime_error("cannot write " + annFile.string());
    }
    writeIfMissing(Service::navPage(dir), kNavPage);
    // The AD folder must exist before any picture can be opened for writing.
    std::filesystem::create_directories(Service::adPicture(dir, 0).parent_path());
    for (int n = 0; n < 8; ++n) {
        const auto file = Service::adPicture(dir, n);
        // Hues n*45 spread the eight banners evenly over 0 to 315 degrees.
        if (!std::filesystem::exists(file) && !writeBannerJpeg(file.string(), 760, 90, n * 45))
            throw std::runtime_error("cannot write " + file.string());
    }
    Store &store = service.store();
    // Seeding only runs on an empty store, so a store with any article gets none of these.
    if (store.articleCount() == 0) {
        for (const DemoArticle &d : kArticles) {
            Article a;
            a.title = d.title;
            a.url = std::string("https://example.org/health/") + d.slug + ".html";
            a.type = d.type;
            a.user = options.demoUser;
            store.addArticle(a);
        }
    }
    if (!options.demoUser.empty() && !store.accountExists(options.demoUser)) {
        // The account's hash is made the way setManagerPassword makes one: the digest of the clear
        // password goes through the service's hasher.
        const auto hash = service.hasher().hash(passwordDigest(options.demoPassword));
        if (!hash)
            throw std::runtime_error("cannot hash the demo password");
        store.addAccount(options.demoUser, *hash, {});
    }
}

} // namespace radirivo::service
