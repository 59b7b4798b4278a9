/*
 * Maps between SANE device options and the settings a TWAIN source negotiates. Every lookup goes
 * through findOption, which scans the device's descriptors by name, so no option index is kept
 * between calls. Values move as text: setOptionText parses a string by the option's type, and both
 * the environment list and the capability setters feed it. Scan source and mode are recognised by
 * words found in the backend's own value names, not by fixed values.
 */
#include "SaneOptions.h"

#include "Text.h"

#include <sane/saneopts.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tarvesh::sanedsm {

using namespace twain;

namespace {

// Copies a string-list constraint into owned strings. An option with no descriptor, or with any
// other kind of constraint, gives an empty list, so callers find no match.
std::vector<std::string> stringChoices(const Option &o) {
    std::vector<std::string> out;
    if (o.desc != nullptr && o.desc->constraint_type == SANE_CONSTRAINT_STRING_LIST)
        for (const SANE_String_Const *s = o.desc->constraint.string_list; s != nullptr && *s != nullptr; ++s)
            out.emplace_back(*s);
    return out;
}

// The first of the option's listed values that matches a candidate.
std::optional<std::string> pickChoice(const Option &o, const std::vector<std::string> &candidates) {
    const std::vector<std::string> choices = stringChoices(o);
    // Candidates are tried in the caller's order, so its first preference wins even when the
    // device lists another match earlier. The device's own spelling is returned: the candidate
    // "color" against a listed "Color" yields "Color".
    for (const std::string &want : candidates)
        for (const std::string &have : choices)
            if (text::equalsIgnoringCase(want, have))
                return have;
    return std::nullopt;
}

// Backends name their sources freely; these words mark a feeder and a duplex one.
bool isDuplexSourceName(const std::string &name) {
    return text::containsIgnoringCase(name, "duplex");
}

// Any duplex name also counts as a feeder, so "ADF Duplex" is both a feeder and a duplex source,
// while "Flatbed" is neither.
bool isFeederSourceName(const std::string &name) {
    return isDuplexSourceName(name) || text::containsIgnoringCase(name, "ADF") ||
           text::containsIgnoringCase(name, "feeder");
}

} // namespace

Option findOption(SANE_Handle h, const char *name) {
    SANE_Int count = 0;
    // Option 0 holds the number of options, itself included, so names are searched from index 1. A
    // device whose count cannot be read gives an empty Option, with index -1 and a null
    // descriptor.
    const SANE_Option_Descriptor *zero = sane_get_option_descriptor(h, 0);
    if (zero == nullptr ||
        sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return {};
    for (SANE_Int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor *d = sane_get_option_descriptor(h, i);
        if (d != nullptr && d->name != nullptr && std::strcmp(d->name, name) == 0)
            return {i, d};
    }
    return {};
}

bool usable(const Option &o) {
    return o.desc != nullptr && SANE_OPTION_IS_ACTIVE(o.desc->cap) && SANE_OPTION_IS_SETTABLE(o.desc->cap);
}

std::optional<std::string> getString(SANE_Handle h, const char *name) {
    Option o = findOption(h, name);
    if (o.desc == nullptr || o.desc->type != SANE_TYPE_STRING || !SANE_OPTION_IS_ACTIVE(o.desc->cap))
        return std::nullopt;
    // The buffer is one byte larger than the option's size, so the result stays terminated even
    // when the backend fills the whole option.
    std::vector<char> value(static_cast<size_t>(o.desc->size) + 1, '\0');
    if (sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    return std::string(value.data());
}

bool setOptionText(SANE_Handle h, const std::string &name, const std::string &text, std::string &why) {
    Option o = findOption(h, name.c_str());
    if (o.desc == nullptr) {
        why = "no such option";
        return false;
    }
    if (!usable(o)) {
        why = "option is inactive or read-only";
        return false;
    }
    SANE_Status status = SANE_STATUS_INVAL;
    switch (o.desc->type) {
    case SANE_TYPE_BOOL: {
        SANE_Bool v;
        // Only these exact lowercase spellings are accepted; "Yes" or "TRUE" are refused.
        if (text == "yes" || text == "true" || text == "1" || text == "on")
            v = SANE_TRUE;
        else if (text == "no" || text == "false" || text == "0" || text == "off")
            v = SANE_FALSE;
        else {
            why = "not a yes/no value";
            return false;
        }
        status = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, &v, nullptr);
        break;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        char *end = nullptr;
        const double d = std::strtod(text.c_str(), &end);
        // The whole text must parse as a finite number. "300dpi" stops at 'd' and is refused, and
        // so is an empty text.
        if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(d)) {
            why = "not a number";
            return false;
        }
        // Only single-word options are set; an option whose size covers several words holds a list
        // of values.
        if (o.desc->size != static_cast<SANE_Int>(sizeof(SANE_Word))) {
            why = "array options are not supported";
            return false;
        }
        // Integers are rounded to the nearest value, halves away from zero, so "300.5" sets 301.
        // Fixed-point options keep the fraction through SANE_FIX.
        SANE_Word v = o.desc->type == SANE_TYPE_INT ? static_cast<SANE_Word>(std::lround(d)) : SANE_FIX(d);
        status = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, &v, nullptr);
        break;
    }
    case SANE_TYPE_STRING: {
        // The option's size must also hold the terminator: with size 8, "Flatbed" (7 characters)
        // fits and "Flatbeds" is refused. The rest of the buffer is zero-filled.
        if (text.size() + 1 > static_cast<size_t>(o.desc->size)) {
            why = "value too long";
            return false;
        }
        std::vector<char> v(static_cast<size_t>(o.desc->size), '\0');
        std::memcpy(v.data(), text.data(), text.size());
        status = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, v.data(), nullptr);
        break;
    }
    case SANE_TYPE_BUTTON:
        status = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, nullptr, nullptr);
        break;
    default:
        why = "option type cannot be set";
        return false;
    }
    if (status != SANE_STATUS_GOOD) {
        why = sane_strstatus(status);
        return false;
    }
    return true;
}

void applyEnvironmentOptions(SANE_Handle h) {
    const char *list = std::getenv("TARVESH_SANE_OPTIONS");
    if (list == nullptr)
        return;
    // Pairs are applied in the listed order. Empty pieces from doubled or trailing semicolons are
    // skipped silently, so "mode=Color;;resolution=300;" applies two settings.
    for (const std::string &pair : text::split(list, ';')) {
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        std::string why;
        // Only the first '=' splits the pair, so a value may itself contain '='. A pair with
        // nothing before the '=' is refused.
        if (eq == std::string::npos || eq == 0)
            why = "expected name=value";
        else if (setOptionText(h, pair.substr(0, eq), pair.substr(eq + 1), why))
            continue;
        std::fprintf(stderr, "tarvesh-sane-dsm: TARVESH_SANE_OPTIONS: \"%s\": %s; skipped\n", pair.c_str(),
                     why.c_str());
    }
}

bool isFeeder(SANE_Handle h) {
    std::optional<std::string> source = getString(h, SANE_NAME_SCAN_SOURCE);
    return source && isFeederSourceName(*source);
}

bool isDuplex(SANE_Handle h) {
    // When the source cannot be read, an empty name is tested, so isDuplex answers false.
    return isDuplexSourceName(getString(h, SANE_NAME_SCAN_SOURCE).value_or(""));
}

double resolutionOf(SANE_Handle h) {
    Option o = findOption(h, SANE_NAME_SCAN_RESOLUTION);
    SANE_Word v = 0;
    if (o.desc == nullptr ||
        sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, &v, nullptr) != SANE_STATUS_GOOD)
        return 0;
    // Fixed-point options are unfixed to a fractional dpi. A missing or unreadable option gives 0.
    return o.desc->type == SANE_TYPE_FIXED ? SANE_UNFIX(v) : v;
}

TW_UINT16 pixelTypeOf(SANE_Handle h) {
    const std::string mode = getString(h, SANE_NAME_SCAN_MODE).value_or("");
    SANE_Word depth = 8;
    Option bitDepth = findOption(h, SANE_NAME_BIT_DEPTH);
    if (bitDepth.desc != nullptr && SANE_OPTION_IS_ACTIVE(bitDepth.desc->cap))
        sane_control_option(h, bitDepth.index, SANE_ACTION_GET_VALUE, &depth, nullptr);
    // Colour wins over grey. Grey at one bit counts as black and white, as does any mode naming
    // neither, such as "Lineart".
    return text::containsIgnoringCase(mode, "color")                ? TWPT_RGB
           : text::containsIgnoringCase(mode, "gray") && depth != 1 ? TWPT_GRAY
                                                                    : TWPT_BW;
}

TW_UINT16 setPixelType(SANE_Handle h, TW_UINT32 type) {
    Option mode = findOption(h, SANE_NAME_SCAN_MODE);
    if (!usable(mode))
        return TWCC_BADCAP;
    std::vector<std::string> candidates;
    // Each type offers several device spellings. A type other than these three leaves the list
    // empty, and the call then reports a bad value.
    if (type == TWPT_RGB)
        candidates = {SANE_VALUE_SCAN_MODE_COLOR, "RGB", "Colour"};
    else if (type == TWPT_GRAY)
        candidates = {SANE_VALUE_SCAN_MODE_GRAY, "Grayscale", "Gray scale", "Grey"};
    else if (type == TWPT_BW)
        candidates = {SANE_VALUE_SCAN_MODE_LINEART, "Binary", "Black & White"};
    std::optional<std::string> value = pickChoice(mode, candidates);
    std::string why;
    int depth = 8;
    if (!value && type == TWPT_BW) {
        // Line art as grey at one bit, where the device offers that instead.
        value = pickChoice(mode, {SANE_VALUE_SCAN_MODE_GRAY});
        depth = 1;
    }
    if (!value || !setOptionText(h, SANE_NAME_SCAN_MODE, *value, why))
        return TWCC_BADVALUE;
    // Bit depth follows the mode where the device offers it: 8 normally, and 1 for line art taken
    // as grey. Its result does not change the returned code.
    if (usable(findOption(h, SANE_NAME_BIT_DEPTH)))
        setOptionText(h, SANE_NAME_BIT_DEPTH, std::to_string(depth), why);
    return TWCC_SUCCESS;
}

TW_UINT16 setResolution(SANE_Handle h, TW_UINT16 cap, TW_UINT32 item) {
    TW_FIX32 fix;
    // The item holds a TW_FIX32, copied bytewise. For example, Whole 300 and Frac 32768 give 300.5
    // dpi, written as "300.5000".
    std::memcpy(&fix, &item, sizeof(fix));
    const double dpi = fix.Whole + fix.Frac / 65536.0;
    const char *axis = cap == ICAP_XRESOLUTION ? SANE_NAME_SCAN_X_RESOLUTION : SANE_NAME_SCAN_Y_RESOLUTION;
    // The per-axis option is used when it is usable; otherwise both axes set the common
    // resolution.
    const char *name = usable(findOption(h, axis)) ? axis : SANE_NAME_SCAN_RESOLUTION;
    char text[32];
    std::snprintf(text, sizeof(text), "%.4f", dpi);
    std::string why;
    return setOptionText(h, name, text, why) ? TWCC_SUCCESS : TWCC_BADVALUE;
}

TW_UINT16 setScanSource(SANE_Handle h, bool feeder, bool duplex) {
    Option source = findOption(h, SANE_NAME_SCAN_SOURCE);
    if (!usable(source))
        return TWCC_BADCAP;
    std::optional<std::string> value;
    for (const std::string &choice : stringChoices(source)) {
        // The first choice whose feeder and duplex flags both match wins. With "Flatbed", "ADF
        // Front" and "ADF Duplex", a feeder without duplex picks "ADF Front", and no feeder picks
        // "Flatbed".
        if (isFeederSourceName(choice) == feeder && isDuplexSourceName(choice) == duplex) {
            value = choice;
            break;
        }
    }
    std::string why;
    if (!value || !setOptionText(h, SANE_NAME_SCAN_SOURCE, *value, why))
        return TWCC_BADVALUE;
    return TWCC_SUCCESS;
}

} // namespace tarvesh::sanedsm
