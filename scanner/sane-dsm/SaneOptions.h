// SANE options: finding, reading and setting them by name, the settings the
// environment asks for, and the TWAIN capability values expressed as options.
#pragma once

#include <tarvesh/twain_types.h>

#include <sane/sane.h>

#include <optional>
#include <string>

namespace tarvesh::sanedsm {

struct Option {
    SANE_Int index = -1;
    const SANE_Option_Descriptor *desc = nullptr;
};

Option findOption(SANE_Handle h, const char *name);
// Active and settable.
bool usable(const Option &o);
std::optional<std::string> getString(SANE_Handle h, const char *name);
// Sets an option from its text form; the reason of a failure in `why`.
bool setOptionText(SANE_Handle h, const std::string &name, const std::string &text, std::string &why);
// TARVESH_SANE_OPTIONS, "name=value;...": a bad pair is reported on standard error and skipped.
void applyEnvironmentOptions(SANE_Handle h);

bool isFeeder(SANE_Handle h);
bool isDuplex(SANE_Handle h);
double resolutionOf(SANE_Handle h);
twain::TW_UINT16 pixelTypeOf(SANE_Handle h);

// Capability values set as options. Each returns TWCC_SUCCESS, or the
// condition code that refuses the value.
twain::TW_UINT16 setPixelType(SANE_Handle h, twain::TW_UINT32 type);
twain::TW_UINT16 setResolution(SANE_Handle h, twain::TW_UINT16 cap, twain::TW_UINT32 item);
twain::TW_UINT16 setScanSource(SANE_Handle h, bool feeder, bool duplex);

} // namespace tarvesh::sanedsm
