// Text routines the control and the source manager share: lists written as
// "a;b;c" and names compared without regard to ASCII case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvesh::text {

// The items between the separators, empty ones included ("a;;b" gives three).
std::vector<std::string> split(std::string_view list, char separator);

bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool containsIgnoringCase(std::string_view text, std::string_view part);

} // namespace tarvesh::text
