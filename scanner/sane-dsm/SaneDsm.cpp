// A source manager over SANE with the one entry DSM_Entry. Sources are the
// SANE devices; capabilities set SANE options; enabling a source starts the
// scan; each transfer reads one frame, and the pending count comes from
// starting the next sheet of a document feeder.
//
// Settings the capabilities do not cover come from the environment:
//   TARVESH_SANE_DEVICE   the default source (else the first device listed)
//   TARVESH_SANE_OPTIONS  "name=value;..." SANE options applied after each open
#include "DibImage.h"

#include <tarvesh/global_memory.h>
#include <tarvesh/twain_types.h>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace tarvesh::twain;
namespace gmem = tarvesh::gmem;

namespace {

// This is the pending count reported while another feeder sheet has started. How many sheets
// follow is never known, and zero means the batch is over.
constexpr TW_UINT16 kUnknownPending = 0xFFFF;

// Holds the four strings of a SANE device record. refreshDevices turns null fields into empty
// strings, so none of them is null.
struct Device {
    std::string name, vendor, model, type;
};

// One frame as the source read it: rows top-down, SANE's own sample layout
// reduced to 8 bits (or 1 bit for line art).
struct Frame {
    int32_t width = 0;
    int32_t height = 0;
    int channels = 1; // 1 grey, 3 RGB
    int bits = 8;     // 1 or 8 per sample
    // At 8 bits this is width times channels, and at 1 bit it is (width + 7) / 8, so a 10-pixel
    // line-art row takes 2 bytes. SANE's own row padding is not kept.
    size_t bytesPerRow = 0;
    std::vector<uint8_t> rows;
};

// The next sheet of a feeder, started and read on a thread of its own while
// the application deals with the sheet before it.
struct Prefetch {
    std::thread worker;
    // The status of sane_start as run on the worker thread.
    SANE_Status started = SANE_STATUS_GOOD;
    // Stays SANE_STATUS_UNSUPPORTED when the start failed, so no block counts as read.
    SANE_Status read = SANE_STATUS_UNSUPPORTED;
    // The DIB the worker filled. It stays here until a native transfer takes it or discardAhead
    // frees it.
    gmem::Handle dib = nullptr;
};

struct Source {
    ~Source();
    SANE_Handle handle = nullptr;
    std::string device;
    // Taken from Manager::nextId, the same counter application Ids come from, and checked against
    // pDest->Id on every source request.
    TW_UINT32 id = 0;
    // Holds the TWAIN states as the requests use them: 4 open, 5 enabled with nothing to transfer,
    // 6 an image ready, 7 a transfer under way.
    int state = 4;
    TW_UINT16 mechanism = TWSX_NATIVE;
    std::string fileName = "TWAIN.TMP";
    TW_UINT16 fileFormat = TWFF_BMP;
    // These track a memory transfer: whether frame has been read yet, and the first row the next
    // block gets.
    bool memoryStarted = false;
    size_t memoryRow = 0;
    Frame frame; // for memory transfers
    // Set only by readAhead after a native transfer on a feeder, and empty otherwise.
    std::unique_ptr<Prefetch> ahead;
};

// Waits for the sheet being read ahead; the device is ours again after this.
void settle(Source &src) {
    // Every path that uses the handle or frees ahead calls this first, because the worker calls
    // sane_start and sane_read on the same handle.
    if (src.ahead && src.ahead->worker.joinable())
        src.ahead->worker.join();
}

// Drops a sheet read ahead, as when the application ends the batch early.
void discardAhead(Source &src) {
    // The thread is joined before freeing, because the worker writes next->dib until it ends.
    settle(src);
    if (!src.ahead)
        return;
    gmem::globalFree(src.ahead->dib);
    src.ahead.reset();
}

// Joins any running worker first, since destroying a joinable std::thread ends the process.
Source::~Source() {
    discardAhead(*this);
}

// Represents one connected application. conditionCode holds the last failure until DAT_STATUS
// reads and clears it, listIndex is the GETFIRST/GETNEXT cursor, and source is its single open
// source, if any.
struct App {
    TW_UINT16 conditionCode = TWCC_SUCCESS;
    size_t listIndex = 0;
    std::unique_ptr<Source> source;
};

struct Manager {
    // apps is keyed by the Id DSM_Entry writes into each application's identity. nextId also
    // numbers sources, so no source shares an Id with an application.
    std::map<TW_UINT32, App> apps;
    TW_UINT32 nextId = 1;
    // Tracks sane_init, so SANE starts when the first application connects and sane_exit runs when
    // the last one leaves.
    bool saneUp = false;
    std::vector<Device> devices;
};

Manager &manager() {
    // Built on first use and shared by every call of DSM_Entry.
    static Manager m;
    return m;
}

bool iequals(const std::string &a, const std::string &b) {
    // Lengths must match first, then bytes are compared ignoring case, so "Color" matches "COLOR"
    // but not "Colour".
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool icontains(const std::string &text, const std::string &part) {
    // Searches for a substring ignoring case. An empty text contains nothing, and an empty part is
    // found in any non-empty text.
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
    return it != text.end();
}

std::string productNameOf(const Device &d) {
    // Passes the name through TW_STR32 so it is shortened just as fillIdentity shortens
    // ProductName, and the two can be compared.
    TW_STR32 s;
    setStr32(s, d.name);
    return str32(s);
}

void refreshDevices() {
    Manager &m = manager();
    // The list is cleared first, so a failed sane_get_devices leaves no devices instead of the
    // last list.
    m.devices.clear();
    const SANE_Device **list = nullptr;
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || list == nullptr)
        return;
    for (; *list != nullptr; ++list) {
        const SANE_Device *d = *list;
        m.devices.push_back({d->name ? d->name : "", d->vendor ? d->vendor : "", d->model ? d->model : "",
                             d->type ? d->type : ""});
    }
}

void fillIdentity(TW_IDENTITY &identity, const Device &d, TW_UINT32 id) {
    // Zeroed first, so every field not set below, and the tail of each string, is zero.
    std::memset(&identity, 0, sizeof(identity));
    identity.Id = id;
    identity.Version.MajorNum = 1;
    identity.Version.MinorNum = 0;
    setStr32(identity.Version.Info, d.type);
    identity.ProtocolMajor = TWON_PROTOCOLMAJOR;
    identity.ProtocolMinor = TWON_PROTOCOLMINOR;
    identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
    setStr32(identity.Manufacturer, d.vendor);
    setStr32(identity.ProductFamily, d.model);
    setStr32(identity.ProductName, d.name);
}

std::optional<Device> defaultDevice() {
    refreshDevices();
    const char *named = std::getenv("TARVESH_SANE_DEVICE");
    // An empty variable counts as unset. A named device that SANE does not list is still returned,
    // so sane_open gets to try the name as given.
    if (named != nullptr && *named != '\0') {
        for (const Device &d : manager().devices)
            if (d.name == named)
                return d;
        return Device{named, "", "", ""};
    }
    if (manager().devices.empty())
        return std::nullopt;
    return manager().devices.front();
}

// ---- SANE options -------------------------------------------------------

struct Option {
    SANE_Int index = -1;
    const SANE_Option_Descriptor *desc = nullptr;
};

Option findOption(SANE_Handle h, const char *name) {
    SANE_Int count = 0;
    // SANE's option 0 holds the option count, counting itself, so the search starts at 1. A handle
    // without option 0 has no options to find.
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
    // An option is set only when it is active now and settable in software. Other options may
    // still be read.
    return o.desc != nullptr && SANE_OPTION_IS_ACTIVE(o.desc->cap) && SANE_OPTION_IS_SETTABLE(o.desc->cap);
}

std::optional<std::string> getString(SANE_Handle h, const char *name) {
    Option o = findOption(h, name);
    if (o.desc == nullptr || o.desc->type != SANE_TYPE_STRING || !SANE_OPTION_IS_ACTIVE(o.desc->cap))
        return std::nullopt;
    // The buffer is one byte beyond the descriptor's size, so the value stays terminated even when
    // the backend fills the whole size.
    std::vector<char> value(static_cast<size_t>(o.desc->size) + 1, '\0');
    if (sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    return std::string(value.data());
}

std::vector<std::string> stringChoices(const Option &o) {
    std::vector<std::string> out;
    if (o.desc != nullptr && o.desc->constraint_type == SANE_CONSTRAINT_STRING_LIST)
        for (const SANE_String_Const *s = o.desc->constraint.string_list; s != nullptr && *s != nullptr; ++s)
            out.emplace_back(*s);
    return out;
}

// Sets an option from its text form; the reason of a failure in `why`.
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
        // Only these four lower-case spellings are accepted on each side, so "Yes" is rejected.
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
        // The whole text must be a finite number. With "300dpi", strtod stops at "d" and the value
        // is refused.
        if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(d)) {
            why = "not a number";
            return false;
        }
        // Only single-word options are set here. A descriptor larger than one SANE_Word is an
        // array.
        if (o.desc->size != static_cast<SANE_Int>(sizeof(SANE_Word))) {
            why = "array options are not supported";
            return false;
        }
        // Integers round to nearest with halves away from zero, so "300.5" sets 301. Fixed-point
        // options keep the fraction through SANE_FIX.
        SANE_Word v = o.desc->type == SANE_TYPE_INT ? static_cast<SANE_Word>(std::lround(d)) : SANE_FIX(d);
        status = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, &v, nullptr);
        break;
    }
    case SANE_TYPE_STRING: {
        // The size counts the terminating NUL, so an option of size 8 takes at most 7 characters.
        // The rest of the buffer stays zero.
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
        // A button takes no value, and the text is ignored.
        status = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, nullptr, nullptr);
        break;
    default:
        why = "option type cannot be set";
        return false;
    }
    if (status != SANE_STATUS_GOOD) {
        // The backend's status text becomes the reason.
        why = sane_strstatus(status);
        return false;
    }
    return true;
}

void applyEnvironmentOptions(SANE_Handle h) {
    const char *list = std::getenv("TARVESH_SANE_OPTIONS");
    if (list == nullptr)
        return;
    const std::string all = list;
    size_t start = 0;
    // Using <= means the item after the last ';' is handled, and that last pass moves start past
    // the end to stop the loop. In "mode=Color;;resolution=300" the empty middle item is skipped.
    while (start <= all.size()) {
        size_t end = all.find(';', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string pair = all.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        // Splits at the first '=', so a value may itself contain '='. An item with no name, such
        // as "=300", is refused.
        const size_t eq = pair.find('=');
        std::string why;
        if (eq == std::string::npos || eq == 0)
            why = "expected name=value";
        else if (setOptionText(h, pair.substr(0, eq), pair.substr(eq + 1), why))
            continue;
        // A bad item is reported and skipped while the rest still apply, so opening never fails
        // because of this variable.
        std::fprintf(stderr, "tarvesh-sane-dsm: TARVESH_SANE_OPTIONS: \"%s\": %s; skipped\n", pair.c_str(),
                     why.c_str());
    }
}

// The first of the option's listed values that matches a candidate.
std::optional<std::string> pickChoice(const Option &o, const std::vector<std::string> &candidates) {
    const std::vector<std::string> choices = stringChoices(o);
    // Candidates are tried in their own order, each against every listed choice, and the device's
    // own spelling is returned. No choices or no match gives nothing.
    for (const std::string &want : candidates)
        for (const std::string &have : choices)
            if (iequals(want, have))
                return have;
    return std::nullopt;
}

// Backends name their sources freely; these words mark a feeder and a duplex one.
bool isDuplexSourceName(const std::string &name) {
    return icontains(name, "duplex");
}

bool isFeederSourceName(const std::string &name) {
    return isDuplexSourceName(name) || icontains(name, "ADF") || icontains(name, "feeder");
}

bool isFeeder(SANE_Handle h) {
    // A device without an active string scan-source option counts as not a feeder.
    std::optional<std::string> source = getString(h, SANE_NAME_SCAN_SOURCE);
    return source && isFeederSourceName(*source);
}

double resolutionOf(SANE_Handle h) {
    Option o = findOption(h, SANE_NAME_SCAN_RESOLUTION);
    SANE_Word v = 0;
    // Returns 0 when there is no resolution option or it cannot be read. Integer values are
    // returned as they are, and fixed ones go through SANE_UNFIX.
    if (o.desc == nullptr ||
        sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, &v, nullptr) != SANE_STATUS_GOOD)
        return 0;
    return o.desc->type == SANE_TYPE_FIXED ? SANE_UNFIX(v) : v;
}

// ---- Frames -------------------------------------------------------------

// Reads up to size bytes of the frame into dst (*filled says how many came),
// then drains what a device sends past them. EOF when the frame ended, or the
// status that stopped it.
SANE_Status readAndDrain(SANE_Handle h, uint8_t *dst, size_t size, size_t &filled) {
    filled = 0;
    // Each sane_read asks for at most 1 MiB. A non-good status before the buffer is full is
    // returned at once, so EOF here means the frame ended short and filled tells how much came.
    while (filled < size) {
        SANE_Int got = 0;
        const SANE_Status status = sane_read(
            h, dst + filled, static_cast<SANE_Int>(std::min<size_t>(size - filled, 1u << 20)), &got);
        if (status != SANE_STATUS_GOOD)
            return status;
        filled += static_cast<size_t>(got);
    }
    uint8_t rest[4096];
    SANE_Int got = 0;
    SANE_Status status;
    // Once the buffer is full, further data is read into a scratch block and dropped until the
    // frame ends. The status that ended it, normally EOF, is returned.
    while ((status = sane_read(h, rest, sizeof(rest), &got)) == SANE_STATUS_GOOD) {
    }
    return status;
}

SANE_Status readFrame(SANE_Handle h, Frame &frame) {
    SANE_Parameters p{};
    SANE_Status status = sane_get_parameters(h, &p);
    if (status != SANE_STATUS_GOOD)
        return status;
    // Only grey or RGB frames at 1, 8 or 16 bits are accepted, and not RGB at 1 bit. Anything else
    // gives SANE_STATUS_UNSUPPORTED before any data is read.
    if ((p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB) || p.bytes_per_line <= 0 ||
        p.pixels_per_line <= 0 || (p.depth != 1 && p.depth != 8 && p.depth != 16) ||
        (p.format == SANE_FRAME_RGB && p.depth == 1))
        return SANE_STATUS_UNSUPPORTED;
    const size_t bpl = static_cast<size_t>(p.bytes_per_line);
    const size_t samplesPerRow =
        static_cast<size_t>(p.pixels_per_line) * (p.format == SANE_FRAME_RGB ? 3 : 1);
    std::vector<uint8_t> raw;
    // This path needs the line count in advance, 8-bit samples and rows without padding, for
    // example 2550 grey pixels in 2550 bytes per line.
    if (p.lines > 0 && p.depth == 8 && bpl == samplesPerRow) {
        // The common case: rows arrive as they are kept, so read them in place.
        raw.resize(bpl * static_cast<size_t>(p.lines));
        size_t filled = 0;
        // A frame that ends early keeps its whole rows.
        status = readAndDrain(h, raw.data(), raw.size(), filled);
        if (status != SANE_STATUS_EOF)
            return status;
        // With 300 bytes per line and 750 bytes read, 600 bytes and 2 rows remain.
        raw.resize(filled - filled % bpl);
        if (raw.empty())
            return SANE_STATUS_IO_ERROR;
        frame.width = p.pixels_per_line;
        frame.height = static_cast<int32_t>(raw.size() / bpl);
        frame.channels = p.format == SANE_FRAME_RGB ? 3 : 1;
        frame.bits = 8;
        frame.bytesPerRow = bpl;
        frame.rows = std::move(raw);
        return SANE_STATUS_GOOD;
    }
    if (p.lines > 0)
        raw.reserve(bpl * static_cast<size_t>(p.lines));
    std::vector<uint8_t> chunk(256 * 1024);
    // Reads until EOF. The announced line count is used only for reserve, so a frame longer or
    // shorter than announced is still read whole.
    for (;;) {
        SANE_Int got = 0;
        status = sane_read(h, chunk.data(), static_cast<SANE_Int>(chunk.size()), &got);
        if (status == SANE_STATUS_EOF)
            break;
        if (status != SANE_STATUS_GOOD)
            return status;
        raw.insert(raw.end(), chunk.begin(), chunk.begin() + got);
    }
    const size_t lines = raw.size() / bpl; // a hand scanner reports -1 lines until the end
    // Zero whole rows is an error, and the row count must also fit the int32_t height.
    if (lines == 0 || lines > INT32_MAX)
        return SANE_STATUS_IO_ERROR;
    frame.width = p.pixels_per_line;
    frame.height = static_cast<int32_t>(lines);
    frame.channels = p.format == SANE_FRAME_RGB ? 3 : 1;
    frame.bits = p.depth == 1 ? 1 : 8;
    const size_t samples = static_cast<size_t>(frame.width) * frame.channels;
    // A 10-pixel line-art row keeps 2 bytes, and an RGB row of 100 pixels keeps 300.
    frame.bytesPerRow = frame.bits == 1 ? (static_cast<size_t>(frame.width) + 7) / 8 : samples;
    frame.rows.resize(frame.bytesPerRow * lines);
    for (size_t y = 0; y < lines; ++y) {
        const uint8_t *src = raw.data() + y * bpl;
        uint8_t *dst = frame.rows.data() + y * frame.bytesPerRow;
        if (p.depth == 16) {
            // Samples are in host order; keep the high byte.
            for (size_t i = 0; i < samples; ++i) {
                uint16_t v;
                std::memcpy(&v, src + 2 * i, 2);
                // A sample of 0xABCD becomes 0xAB.
                dst[i] = static_cast<uint8_t>(v >> 8);
            }
        } else {
            // Copies only the samples, so any padding past them in SANE's bytes_per_line is
            // dropped.
            std::memcpy(dst, src, frame.bytesPerRow);
        }
    }
    return SANE_STATUS_GOOD;
}

// A bottom-up packed DIB of the frame: 24 bits blue-green-red, 8-bit grey,
// or 1 bit with index 0 black (SANE's line art has 1 for black).
gmem::Handle frameToDib(const Frame &f, double dpi) {
    // Uses 24 bits for RGB, otherwise the frame's 1 or 8 bits. If allocation fails, null is
    // returned with nothing to free.
    const uint16_t bits = f.channels == 3 ? 24 : static_cast<uint16_t>(f.bits);
    gmem::Handle h = gmem::globalAlloc(tarvesh::image::dibBlockSize(f.width, f.height, bits));
    if (h == nullptr)
        return nullptr;
    auto *block = static_cast<uint8_t *>(gmem::globalLock(h));
    // The result of writeDibHeader is used as the offset from the block's start to the first pixel
    // row.
    const size_t pixels =
        tarvesh::image::writeDibHeader(block, f.width, f.height, bits, static_cast<int32_t>(dpi));
    const size_t stride = tarvesh::image::dibStride(static_cast<uint32_t>(f.width), bits);
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t *src = f.rows.data() + static_cast<size_t>(y) * f.bytesPerRow;
        // Frame row 0 goes to the last DIB row, row 1 to the one above it, and so on.
        uint8_t *dst = block + pixels + static_cast<size_t>(f.height - 1 - y) * stride;
        if (f.channels == 3) {
            for (int32_t x = 0; x < f.width; ++x) {
                // Swaps each pixel from red-green-blue to blue-green-red.
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        } else if (f.bits == 1) {
            for (size_t i = 0; i < f.bytesPerRow; ++i)
                dst[i] = static_cast<uint8_t>(~src[i]);
        } else {
            // Grey rows copy as they are, and stride bytes past bytesPerRow are not written.
            std::memcpy(dst, src, f.bytesPerRow);
        }
    }
    gmem::globalUnlock(h);
    return h;
}

// The common native case, 8-bit rows of known count whose length is already a
// multiple of four: the page is read straight into the block, then turned
// bottom-up (and RGB into BGR) in place, so no second copy of it is made.
// SANE_STATUS_UNSUPPORTED leaves the page unread for the general path.
SANE_Status readDibInPlace(SANE_Handle h, double dpi, gmem::Handle &out) {
    SANE_Parameters p{};
    SANE_Status status = sane_get_parameters(h, &p);
    if (status != SANE_STATUS_GOOD)
        return status;
    // A channel count of 0 marks a format this path cannot take.
    const int channels = p.format == SANE_FRAME_RGB ? 3 : p.format == SANE_FRAME_GRAY ? 1 : 0;
    if (channels == 0 || p.depth != 8 || p.lines <= 0 || p.pixels_per_line <= 0)
        return SANE_STATUS_UNSUPPORTED;
    const uint16_t bits = static_cast<uint16_t>(8 * channels);
    const size_t stride = tarvesh::image::dibStride(static_cast<uint32_t>(p.pixels_per_line), bits);
    // Together these checks mean SANE sends no row padding and the DIB needs none, so SANE's rows
    // are already the DIB's rows apart from order. A page whose rows would need padding goes to
    // the general path unread.
    if (static_cast<size_t>(p.bytes_per_line) != stride ||
        stride != static_cast<size_t>(p.pixels_per_line) * channels)
        return SANE_STATUS_UNSUPPORTED;
    const size_t rows = static_cast<size_t>(p.lines);
    gmem::Handle handle = gmem::globalAlloc(tarvesh::image::dibBlockSize(p.pixels_per_line, p.lines, bits));
    if (handle == nullptr)
        return SANE_STATUS_NO_MEM;
    auto *block = static_cast<uint8_t *>(gmem::globalLock(handle));
    const size_t offset =
        tarvesh::image::writeDibHeader(block, p.pixels_per_line, p.lines, bits, static_cast<int32_t>(dpi));
    uint8_t *pixels = block + offset;
    const size_t total = stride * rows;
    size_t filled = 0;
    status = readAndDrain(h, pixels, total, filled);
    // A short page is not kept: the block is freed and SANE_STATUS_IO_ERROR returned, unlike
    // readFrame, which trims to whole rows. The page has been consumed by then.
    if (status != SANE_STATUS_EOF || filled < total) {
        gmem::globalUnlock(handle);
        gmem::globalFree(handle);
        return status == SANE_STATUS_EOF ? SANE_STATUS_IO_ERROR : status;
    }
    // Rows hold no padding (checked above), so the pixels are one run of samples.
    if (channels == 3)
        for (size_t i = 0; i < total; i += 3)
            std::swap(pixels[i], pixels[i + 2]);
    // Swaps each row with its mirror: with 5 rows, 0 swaps with 4 and 1 with 3, and the middle row
    // stays.
    for (size_t top = 0; top < rows / 2; ++top)
        std::swap_ranges(pixels + top * stride, pixels + (top + 1) * stride,
                         pixels + (rows - 1 - top) * stride);
    gmem::globalUnlock(handle);
    out = handle;
    return SANE_STATUS_GOOD;
}

// Starts the next sheet of a feeder while the application handles this one;
// MSG_ENDXFER and the next native transfer collect it.
void readAhead(Source &src, double dpi) {
    // Only native transfers from a feeder read ahead. Memory and file transfers start the next
    // sheet in endTransfer instead.
    if (src.mechanism != TWSX_NATIVE || !isFeeder(src.handle))
        return;
    src.ahead = std::make_unique<Prefetch>();
    Prefetch *next = src.ahead.get();
    SANE_Handle h = src.handle;
    // Captures the Prefetch pointer and the handle, not the Source. The Prefetch stays alive
    // because it is reset or freed only after settle has joined the thread.
    src.ahead->worker = std::thread([next, h, dpi] {
        next->started = sane_start(h);
        if (next->started == SANE_STATUS_GOOD)
            next->read = readDibInPlace(h, dpi, next->dib);
    });
}

// ---- Requests -----------------------------------------------------------

TW_UINT16 fail(App &app, TW_UINT16 cc, TW_UINT16 rc = TWRC_FAILURE) {
    // Records the condition for a later DAT_STATUS and returns rc, which is TWRC_FAILURE unless
    // given.
    app.conditionCode = cc;
    return rc;
}

// Statuses not listed here become TWCC_OPERATIONERROR.
TW_UINT16 conditionOf(SANE_Status status) {
    switch (status) {
    case SANE_STATUS_NO_MEM:
        return TWCC_LOWMEMORY;
    case SANE_STATUS_INVAL:
        return TWCC_BADVALUE;
    default:
        return TWCC_OPERATIONERROR;
    }
}

void closeSource(App &app) {
    if (!app.source)
        return;
    // The read-ahead thread is joined before the handle is cancelled and closed under it.
    discardAhead(*app.source);
    sane_cancel(app.source->handle);
    sane_close(app.source->handle);
    app.source.reset();
}

TW_UINT16 openSource(App &app, TW_IDENTITY *identity) {
    Manager &m = manager();
    // Each application may have only one source, so a second open fails with TWCC_MAXCONNECTIONS.
    if (app.source)
        return fail(app, TWCC_MAXCONNECTIONS);
    std::optional<Device> device;
    // A null identity or an empty product name selects the default device.
    const std::string wanted = identity != nullptr ? str32(identity->ProductName) : std::string();
    if (wanted.empty()) {
        device = defaultDevice();
    } else {
        refreshDevices();
        // Matches through productNameOf so a shortened ProductName still finds its device. With no
        // break the last match wins, and an unmatched name is opened as a device name.
        for (const Device &d : m.devices)
            if (productNameOf(d) == wanted)
                device = d;
        if (!device)
            device = Device{wanted, "", "", ""};
    }
    if (!device)
        return fail(app, TWCC_NODS);
    SANE_Handle h = nullptr;
    if (sane_open(device->name.c_str(), &h) != SANE_STATUS_GOOD)
        return fail(app, TWCC_NODS);
    auto source = std::make_unique<Source>();
    source->handle = h;
    source->device = device->name;
    // Every open gets a fresh Id, so reopening the same device gives a different one.
    source->id = m.nextId++;
    // Environment options are applied after opening and before the identity is written back, so
    // they are in force before any capability request.
    applyEnvironmentOptions(h);
    if (identity != nullptr)
        fillIdentity(*identity, *device, source->id);
    app.source = std::move(source);
    return TWRC_SUCCESS;
}

TW_UINT16 identityRequest(App &app, TW_UINT16 msg, TW_IDENTITY *identity) {
    Manager &m = manager();
    switch (msg) {
    case MSG_GETFIRST:
    case MSG_GETNEXT:
        if (identity == nullptr)
            return fail(app, TWCC_BADVALUE);
        if (msg == MSG_GETFIRST) {
            // Only GETFIRST rereads the device list. GETNEXT walks m.devices as the last refresh
            // left it.
            refreshDevices();
            app.listIndex = 0;
        } else {
            ++app.listIndex;
        }
        // Reading past the end answers TWRC_ENDOFLIST without setting a condition.
        if (app.listIndex >= m.devices.size())
            return TWRC_ENDOFLIST;
        // Listed Ids are 1-based positions, so the third device gets 3.
        fillIdentity(*identity, m.devices[app.listIndex], static_cast<TW_UINT32>(app.listIndex + 1));
        return TWRC_SUCCESS;
    case MSG_GETDEFAULT: {
        if (identity == nullptr)
            return fail(app, TWCC_BADVALUE);
        std::optional<Device> d = defaultDevice();
        if (!d)
            return fail(app, TWCC_NODS);
        // Listed sources carry a non-zero Id; an open source gets its own.
        fillIdentity(*identity, *d, 1);
        return TWRC_SUCCESS;
    }
    case MSG_USERSELECT:
        return TWRC_CANCEL; // no selection dialog here: the caller falls back to the default
    case MSG_OPENDS:
        return openSource(app, identity);
    case MSG_CLOSEDS:
        // Closing with no open source is a sequence error.
        if (!app.source)
            return fail(app, TWCC_SEQERROR);
        closeSource(app);
        return TWRC_SUCCESS;
    default:
        return fail(app, TWCC_BADPROTOCOL);
    }
}

TW_UINT16 setPixelType(App &app, SANE_Handle h, TW_UINT32 type) {
    Option mode = findOption(h, SANE_NAME_SCAN_MODE);
    // Fails with TWCC_BADCAP when the device has no usable scan-mode option.
    if (!usable(mode))
        return fail(app, TWCC_BADCAP);
    std::vector<std::string> candidates;
    // Each type has several spellings because backends name their modes freely. Any other pixel
    // type has no candidates and fails below.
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
        return fail(app, TWCC_BADVALUE);
    // Bit depth is set only when the device offers it, and a failure there is ignored because the
    // mode change already succeeded.
    if (usable(findOption(h, SANE_NAME_BIT_DEPTH)))
        setOptionText(h, SANE_NAME_BIT_DEPTH, std::to_string(depth), why);
    return TWRC_SUCCESS;
}

TW_UINT16 setResolution(App &app, SANE_Handle h, TW_UINT16 cap, TW_UINT32 item) {
    TW_FIX32 fix;
    std::memcpy(&fix, &item, sizeof(fix));
    // TW_FIX32 is a whole part plus a fraction in 1/65536 steps, so Whole 300 with Frac 32768
    // gives 300.5.
    const double dpi = fix.Whole + fix.Frac / 65536.0;
    const char *axis = cap == ICAP_XRESOLUTION ? SANE_NAME_SCAN_X_RESOLUTION : SANE_NAME_SCAN_Y_RESOLUTION;
    // The per-axis option is preferred. Without one, both axes set the shared resolution, so
    // whichever of X and Y is set last wins.
    const char *name = usable(findOption(h, axis)) ? axis : SANE_NAME_SCAN_RESOLUTION;
    char text[32];
    // The value is passed with four decimals to setOptionText, which rounds it for integer
    // options.
    std::snprintf(text, sizeof(text), "%.4f", dpi);
    std::string why;
    return setOptionText(h, name, text, why) ? TWRC_SUCCESS : fail(app, TWCC_BADVALUE);
}

TW_UINT16 setSource(App &app, SANE_Handle h, bool feeder, bool duplex) {
    Option source = findOption(h, SANE_NAME_SCAN_SOURCE);
    if (!usable(source))
        return fail(app, TWCC_BADCAP);
    std::optional<std::string> value;
    // Takes the first listed choice whose feeder and duplex words both match, so (false, false)
    // picks a choice with neither word. If none matches, TWCC_BADVALUE is returned.
    for (const std::string &choice : stringChoices(source)) {
        if (isFeederSourceName(choice) == feeder && isDuplexSourceName(choice) == duplex) {
            value = choice;
            break;
        }
    }
    std::string why;
    if (!value || !setOptionText(h, SANE_NAME_SCAN_SOURCE, *value, why))
        return fail(app, TWCC_BADVALUE);
    return TWRC_SUCCESS;
}

TW_UINT16 capabilityRequest(App &app, Source &src, TW_UINT16 msg, TW_CAPABILITY *cap) {
    if (cap == nullptr)
        return fail(app, TWCC_BADVALUE);
    SANE_Handle h = src.handle;
    if (msg == MSG_SET) {
        // Capabilities can change only in state 4, before the source is enabled.
        if (src.state != 4)
            return fail(app, TWCC_SEQERROR);
        // Only one-value containers at least as large as a TW_ONEVALUE are accepted.
        if (cap->ConType != TWON_ONEVALUE || gmem::globalSize(cap->hContainer) < sizeof(TW_ONEVALUE))
            return fail(app, TWCC_BADVALUE);
        TW_ONEVALUE value;
        // The value is copied out and the container unlocked before anything else can fail.
        std::memcpy(&value, gmem::globalLock(cap->hContainer), sizeof(value));
        gmem::globalUnlock(cap->hContainer);
        switch (cap->Cap) {
        case ICAP_PIXELTYPE:
            return setPixelType(app, h, value.Item);
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION:
            return setResolution(app, h, cap->Cap, value.Item);
        case CAP_FEEDERENABLED:
            // Turning the feeder on selects a simplex feeder source, and turning it off selects a
            // source named with neither word.
            return setSource(app, h, value.Item != 0, false);
        case CAP_DUPLEXENABLED: {
            const bool duplexNow = isDuplexSourceName(getString(h, SANE_NAME_SCAN_SOURCE).value_or(""));
            // Asking for the duplex setting already in force succeeds with no change. Otherwise
            // the source switches to a feeder with or without duplex.
            if ((value.Item != 0) == duplexNow)
                return TWRC_SUCCESS;
            return setSource(app, h, true, value.Item != 0);
        }
        case ICAP_XFERMECH:
            // Any mechanism above TWSX_MEMORY is refused. The others are stored and take effect at
            // transfer time.
            if (value.Item > TWSX_MEMORY)
                return fail(app, TWCC_BADVALUE);
            src.mechanism = static_cast<TW_UINT16>(value.Item);
            return TWRC_SUCCESS;
        case ICAP_SUPPORTEDSIZES:
            // Only TWSS_NONE is accepted, since no page size is ever set.
            return value.Item == TWSS_NONE ? TWRC_SUCCESS : fail(app, TWCC_BADVALUE);
        default:
            return fail(app, TWCC_BADCAP);
        }
    }
    if (msg == MSG_GET || msg == MSG_GETCURRENT) {
        // Replies default to a 16-bit value.
        TW_ONEVALUE value{TWTY_UINT16, 0};
        switch (cap->Cap) {
        case ICAP_XFERMECH:
            value.Item = src.mechanism;
            break;
        case ICAP_PIXELTYPE: {
            const std::string mode = getString(h, SANE_NAME_SCAN_MODE).value_or("");
            SANE_Word depth = 8;
            Option bitDepth = findOption(h, SANE_NAME_BIT_DEPTH);
            if (bitDepth.desc != nullptr && SANE_OPTION_IS_ACTIVE(bitDepth.desc->cap))
                sane_control_option(h, bitDepth.index, SANE_ACTION_GET_VALUE, &depth, nullptr);
            // Mode text containing "color" reads as RGB, "gray" reads as grey unless the depth is
            // 1, and anything else reads as black and white. So the 1-bit grey that setPixelType
            // uses for line art reads back as TWPT_BW.
            value.Item = icontains(mode, "color")                ? TWPT_RGB
                         : icontains(mode, "gray") && depth != 1 ? TWPT_GRAY
                                                                 : TWPT_BW;
            break;
        }
        case CAP_FEEDERENABLED:
            value = {TWTY_BOOL, isFeeder(h) ? 1u : 0u};
            break;
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION: {
            const double dpi = resolutionOf(h);
            // The fraction is scaled to 1/65536 steps, so 300.5 dpi gives Whole 300 and Frac
            // 32768.
            TW_FIX32 fix{static_cast<TW_INT16>(dpi), static_cast<TW_UINT16>((dpi - std::floor(dpi)) * 65536)};
            value.ItemType = TWTY_FIX32;
            std::memcpy(&value.Item, &fix, sizeof(fix));
            break;
        }
        default:
            return fail(app, TWCC_BADCAP);
        }
        // The reply is copied into a new global block whose handle goes into hContainer.
        gmem::Handle container = gmem::globalAllocCopy(&value, sizeof value);
        if (container == nullptr)
            return fail(app, TWCC_LOWMEMORY);
        cap->ConType = TWON_ONEVALUE;
        cap->hContainer = container;
        return TWRC_SUCCESS;
    }
    return fail(app, TWCC_BADPROTOCOL);
}

// After one image: start the next sheet of a feeder, or end the batch.
TW_UINT16 endTransfer(Source &src, TW_PENDINGXFERS *pending) {
    TW_UINT16 count = 0;
    // Memory-transfer state is cleared however the batch goes.
    src.memoryStarted = false;
    src.frame = Frame{};
    if (src.ahead) {
        settle(src);
        // A sheet that started on the worker stays in ahead for the next native transfer. A failed
        // start ends the batch.
        if (src.ahead->started == SANE_STATUS_GOOD) {
            count = kUnknownPending;
        } else {
            discardAhead(src);
            sane_cancel(src.handle);
        }
    } else if (isFeeder(src.handle) && sane_start(src.handle) == SANE_STATUS_GOOD) {
        count = kUnknownPending;
    } else {
        sane_cancel(src.handle);
    }
    // A pending sheet leaves the source in state 6, ready at once, while none leaves it in state
    // 5.
    src.state = count != 0 ? 6 : 5;
    if (pending != nullptr)
        pending->Count = count;
    return TWRC_SUCCESS;
}

TW_UINT16 writeFrameFile(App &app, Source &src, const Frame &frame) {
    // Builds a DIB, parses it back into a view, and writes it as JPEG for TWFF_JFIF and BMP
    // otherwise. The block is freed whatever the outcome.
    gmem::Handle dib = frameToDib(frame, resolutionOf(src.handle));
    if (dib == nullptr)
        return fail(app, TWCC_LOWMEMORY);
    tarvesh::image::DibView view;
    bool ok = tarvesh::image::parseDib(gmem::globalLock(dib), gmem::globalSize(dib), view);
    if (ok)
        ok = src.fileFormat == TWFF_JFIF ? tarvesh::image::writeJpeg(src.fileName, view)
                                         : tarvesh::image::writeBmp(src.fileName, view);
    gmem::globalUnlock(dib);
    gmem::globalFree(dib);
    return ok ? TWRC_XFERDONE : fail(app, TWCC_OPERATIONERROR);
}

TW_UINT16 memoryBlock(App &app, Source &src, TW_IMAGEMEMXFER *block) {
    if (block == nullptr || block->Memory.TheMem == nullptr)
        return fail(app, TWCC_BADVALUE);
    // The first block of an image reads the whole frame, and later blocks only copy rows from it.
    if (!src.memoryStarted) {
        const SANE_Status status = readFrame(src.handle, src.frame);
        if (status == SANE_STATUS_CANCELLED)
            return TWRC_CANCEL;
        if (status != SANE_STATUS_GOOD)
            return fail(app, conditionOf(status));
        src.memoryStarted = true;
        src.memoryRow = 0;
    }
    const Frame &f = src.frame;
    void *memory = block->Memory.TheMem;
    bool locked = false;
    // With TWMF_HANDLE, TheMem is a handle of at least Length bytes that is locked around the
    // copy. Otherwise it is used as a plain pointer.
    if (block->Memory.Flags & TWMF_HANDLE) {
        if (gmem::globalSize(memory) < block->Memory.Length)
            return fail(app, TWCC_BADVALUE);
        memory = gmem::globalLock(memory);
        locked = true;
    }
    // A block must hold at least one whole row. With 2550-byte rows and a 65536-byte block, each
    // block takes 25 rows, so a 3300-row page needs 132 blocks.
    const size_t rowsFit = block->Memory.Length / f.bytesPerRow;
    if (rowsFit == 0) {
        if (locked)
            gmem::globalUnlock(block->Memory.TheMem);
        return fail(app, TWCC_BADVALUE);
    }
    const size_t rows = std::min(rowsFit, static_cast<size_t>(f.height) - src.memoryRow);
    // Rows go out top-down in the frame's own layout, keeping RGB order and SANE's 1-bit polarity,
    // unlike the DIB paths.
    std::memcpy(memory, f.rows.data() + src.memoryRow * f.bytesPerRow, rows * f.bytesPerRow);
    if (locked)
        gmem::globalUnlock(block->Memory.TheMem);
    block->Compression = 0;
    block->BytesPerRow = static_cast<TW_UINT32>(f.bytesPerRow);
    block->Columns = static_cast<TW_UINT32>(f.width);
    block->Rows = static_cast<TW_UINT32>(rows);
    block->XOffset = 0;
    // YOffset is the first row this block holds.
    block->YOffset = static_cast<TW_UINT32>(src.memoryRow);
    block->BytesWritten = static_cast<TW_UINT32>(rows * f.bytesPerRow);
    src.memoryRow += rows;
    src.state = 7;
    // Returns TWRC_XFERDONE once the last row has gone out. Until then TWRC_SUCCESS asks for
    // another block.
    return src.memoryRow >= static_cast<size_t>(f.height) ? TWRC_XFERDONE : TWRC_SUCCESS;
}

TW_UINT16 imageRequest(App &app, Source &src, TW_UINT16 dat, TW_UINT16 msg, void *data) {
    if (msg != MSG_GET)
        return fail(app, TWCC_BADPROTOCOL);
    switch (dat) {
    case DAT_IMAGEINFO: {
        // Image info is given only in state 6, before the image is read.
        if (src.state != 6 || data == nullptr)
            return fail(app, TWCC_SEQERROR);
        SANE_Parameters p{};
        if (sane_get_parameters(src.handle, &p) != SANE_STATUS_GOOD)
            return fail(app, TWCC_OPERATIONERROR);
        auto *info = static_cast<TW_IMAGEINFO *>(data);
        std::memset(info, 0, sizeof(*info));
        const double dpi = resolutionOf(src.handle);
        // Resolution keeps only the whole part. ImageLength is SANE's line count as announced,
        // which stays -1 for a hand scanner until it ends.
        info->XResolution = info->YResolution = {static_cast<TW_INT16>(dpi), 0};
        info->ImageWidth = p.pixels_per_line;
        info->ImageLength = p.lines;
        const bool rgb = p.format == SANE_FRAME_RGB;
        info->SamplesPerPixel = rgb ? 3 : 1;
        // 16-bit samples are reported as 8 bits, the depth every transfer reduces them to.
        const int bits = p.depth == 1 ? 1 : 8;
        for (int i = 0; i < info->SamplesPerPixel; ++i)
            info->BitsPerSample[i] = static_cast<TW_INT16>(bits);
        info->BitsPerPixel = static_cast<TW_INT16>(bits * info->SamplesPerPixel);
        info->PixelType = static_cast<TW_INT16>(rgb ? TWPT_RGB : bits == 1 ? TWPT_BW : TWPT_GRAY);
        return TWRC_SUCCESS;
    }
    case DAT_IMAGENATIVEXFER:
    case DAT_IMAGEFILEXFER: {
        if (src.state != 6)
            return fail(app, TWCC_SEQERROR);
        if (dat == DAT_IMAGENATIVEXFER && data == nullptr)
            return fail(app, TWCC_BADVALUE);
        if (dat == DAT_IMAGENATIVEXFER) {
            gmem::Handle dib = nullptr;
            const double dpi = resolutionOf(src.handle);
            SANE_Status direct = SANE_STATUS_UNSUPPORTED;
            // A sheet read ahead is taken with its status and block. Without one, the page is
            // tried in place.
            if (src.ahead) {
                direct = src.ahead->read;
                dib = src.ahead->dib;
                src.ahead.reset();
            } else {
                direct = readDibInPlace(src.handle, dpi, dib);
            }
            if (direct == SANE_STATUS_GOOD) {
                // From here the handle belongs to the application, and readAhead starts the next
                // sheet of a feeder.
                src.state = 7;
                *static_cast<TW_HANDLE *>(data) = dib;
                readAhead(src, dpi);
                return TWRC_XFERDONE;
            }
            if (direct == SANE_STATUS_CANCELLED) {
                src.state = 7;
                return TWRC_CANCEL;
            }
            // Any failure other than SANE_STATUS_UNSUPPORTED ends here with the state still 6. An
            // unsupported page falls through to the general path below, which reads it itself.
            if (direct != SANE_STATUS_UNSUPPORTED)
                return fail(app, conditionOf(direct));
        }
        // File transfers, and pages the in-place path cannot take, are read whole into a Frame and
        // converted.
        Frame frame;
        const SANE_Status status = readFrame(src.handle, frame);
        if (status == SANE_STATUS_CANCELLED) {
            src.state = 7;
            return TWRC_CANCEL;
        }
        if (status != SANE_STATUS_GOOD)
            return fail(app, conditionOf(status));
        // State 7 is set before conversion, so MSG_ENDXFER is accepted even when writing fails.
        src.state = 7;
        if (dat == DAT_IMAGEFILEXFER)
            return writeFrameFile(app, src, frame);
        gmem::Handle dib = frameToDib(frame, resolutionOf(src.handle));
        if (dib == nullptr)
            return fail(app, TWCC_LOWMEMORY);
        *static_cast<TW_HANDLE *>(data) = dib;
        return TWRC_XFERDONE;
    }
    case DAT_IMAGEMEMXFER:
        // Memory blocks may continue in state 7 until the whole image has gone out.
        if (src.state != 6 && src.state != 7)
            return fail(app, TWCC_SEQERROR);
        return memoryBlock(app, src, static_cast<TW_IMAGEMEMXFER *>(data));
    default:
        return fail(app, TWCC_BADPROTOCOL);
    }
}

TW_UINT16 sourceRequest(App &app, TW_IDENTITY *dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void *data) {
    // The destination must be this application's open source, matched by Id.
    if (!app.source || dest == nullptr || dest->Id != app.source->id)
        return fail(app, TWCC_BADDEST);
    Source &src = *app.source;
    // No request touches the device while a sheet is being read ahead.
    settle(src);
    // Image requests go to imageRequest. Every other request is matched by DAT alone.
    if (dg == DG_IMAGE)
        return imageRequest(app, src, dat, msg, data);
    switch (dat) {
    case DAT_CAPABILITY:
        return capabilityRequest(app, src, msg, static_cast<TW_CAPABILITY *>(data));
    case DAT_EVENT:
        if (msg != MSG_PROCESSEVENT)
            return fail(app, TWCC_BADPROTOCOL);
        // No user interface, so no window message is ever the source's.
        if (data != nullptr)
            static_cast<TW_EVENT *>(data)->TWMessage = MSG_NULL;
        return TWRC_NOTDSEVENT;
    case DAT_USERINTERFACE:
        if (msg == MSG_ENABLEDS) {
            if (src.state != 4)
                return fail(app, TWCC_SEQERROR);
            // A failed start is cancelled, which leaves the source in state 4.
            const SANE_Status status = sane_start(src.handle);
            if (status != SANE_STATUS_GOOD) {
                sane_cancel(src.handle);
                return fail(app, conditionOf(status));
            }
            src.state = 6; // the first image is ready at once
            return TWRC_SUCCESS;
        }
        if (msg == MSG_DISABLEDS) {
            // Disabling is allowed in state 5 or 6 but not during a transfer. Any sheet read ahead
            // is dropped and the scan cancelled.
            if (src.state != 5 && src.state != 6)
                return fail(app, TWCC_SEQERROR);
            discardAhead(src);
            sane_cancel(src.handle);
            src.state = 4;
            return TWRC_SUCCESS;
        }
        return fail(app, TWCC_BADPROTOCOL);
    case DAT_PENDINGXFERS:
        if (data == nullptr)
            return fail(app, TWCC_BADVALUE);
        if (msg == MSG_ENDXFER) {
            if (src.state != 6 && src.state != 7)
                return fail(app, TWCC_SEQERROR);
            return endTransfer(src, static_cast<TW_PENDINGXFERS *>(data));
        }
        if (msg == MSG_RESET) {
            // Reset drops any sheet read ahead and cancels the scan, leaving the source enabled
            // with nothing pending.
            discardAhead(src);
            sane_cancel(src.handle);
            src.state = 5;
            static_cast<TW_PENDINGXFERS *>(data)->Count = 0;
            return TWRC_SUCCESS;
        }
        if (msg == MSG_GET) {
            // The pending count can only say "more" or "none".
            static_cast<TW_PENDINGXFERS *>(data)->Count = src.state >= 6 ? kUnknownPending : 0;
            return TWRC_SUCCESS;
        }
        return fail(app, TWCC_BADPROTOCOL);
    case DAT_SETUPMEMXFER: {
        if (msg != MSG_GET || data == nullptr)
            return fail(app, TWCC_BADPROTOCOL);
        SANE_Parameters p{};
        // The status is not checked. p starts zeroed, so a failed call gives a row of 0, which is
        // raised to 1 below.
        sane_get_parameters(src.handle, &p);
        const TW_UINT32 row = static_cast<TW_UINT32>(std::max<SANE_Int>(p.bytes_per_line, 1));
        auto *setup = static_cast<TW_SETUPMEMXFER *>(data);
        setup->MinBufSize = row;
        // Preferred is the most whole rows that fit in 64 KiB, but at least one row. 2550-byte
        // rows give 25 rows, or 63750 bytes, and a 100000-byte row gives 100000.
        setup->Preferred = std::max<TW_UINT32>(row, (64 * 1024 / row) * row);
        // The maximum is never below 16 MiB or below Preferred.
        setup->MaxBufSize = std::max<TW_UINT32>(setup->Preferred, 16 * 1024 * 1024);
        return TWRC_SUCCESS;
    }
    case DAT_SETUPFILEXFER: {
        auto *setup = static_cast<TW_SETUPFILEXFER *>(data);
        if (setup == nullptr)
            return fail(app, TWCC_BADVALUE);
        if (msg == MSG_SET) {
            if (setup->Format != TWFF_JFIF && setup->Format != TWFF_BMP)
                return fail(app, TWCC_BADVALUE);
            // strnlen bounds the name by the array, so a name that fills the whole array without a
            // terminator is taken whole.
            src.fileName.assign(setup->FileName, strnlen(setup->FileName, sizeof(setup->FileName)));
            src.fileFormat = setup->Format;
            return TWRC_SUCCESS;
        }
        if (msg == MSG_GET) {
            std::memset(setup->FileName, 0, sizeof(setup->FileName));
            // The name is cut to leave the last byte zero, so the returned name is always
            // terminated.
            std::memcpy(setup->FileName, src.fileName.data(),
                        std::min(src.fileName.size(), sizeof(setup->FileName) - 1));
            setup->Format = src.fileFormat;
            setup->VRefNum = 0;
            return TWRC_SUCCESS;
        }
        return fail(app, TWCC_BADPROTOCOL);
    }
    default:
        return fail(app, TWCC_BADPROTOCOL);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(TW_IDENTITY *pOrigin,
                                                                      TW_IDENTITY *pDest, TW_UINT32 DG,
                                                                      TW_UINT16 DAT, TW_UINT16 MSG,
                                                                      TW_MEMREF pData) {
    // Without an origin no application can be looked up.
    if (pOrigin == nullptr)
        return TWRC_FAILURE;
    Manager &m = manager();
    try {
        if (DG == DG_CONTROL && DAT == DAT_PARENT) {
            if (MSG == MSG_OPENDSM) {
                // SANE is started by the first application and stays up while any application is
                // connected.
                if (!m.saneUp) {
                    SANE_Int version = 0;
                    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD)
                        return TWRC_FAILURE;
                    m.saneUp = true;
                }
                // The origin's Id is replaced with a new one, which is the key of its App from
                // here on.
                pOrigin->Id = m.nextId++;
                m.apps[pOrigin->Id] = App{};
                return TWRC_SUCCESS;
            }
            if (MSG == MSG_CLOSEDSM) {
                auto it = m.apps.find(pOrigin->Id);
                if (it == m.apps.end())
                    return TWRC_FAILURE;
                // Closing the manager also closes the application's source and joins any
                // read-ahead.
                closeSource(it->second);
                m.apps.erase(it);
                // The last application out shuts SANE down, so the next connection
                // starts from the devices' defaults rather than the last settings.
                if (m.apps.empty() && m.saneUp) {
                    sane_exit();
                    m.saneUp = false;
                }
                return TWRC_SUCCESS;
            }
            return TWRC_FAILURE;
        }
        auto it = m.apps.find(pOrigin->Id);
        if (it == m.apps.end())
            return TWRC_FAILURE; // source manager not open for this application
        App &app = it->second;
        // Only a status request with no destination belongs to the manager. One with a destination
        // goes on to sourceRequest.
        if (DG == DG_CONTROL && DAT == DAT_STATUS && pDest == nullptr) {
            if (pData == nullptr)
                return TWRC_FAILURE;
            // Reading the status clears it, so a second read gives TWCC_SUCCESS.
            static_cast<TW_STATUS *>(pData)->ConditionCode = app.conditionCode;
            app.conditionCode = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        if (DG == DG_CONTROL && DAT == DAT_IDENTITY)
            return identityRequest(app, MSG, static_cast<TW_IDENTITY *>(pData));
        // Everything else, including all image requests, needs the application's open source.
        return sourceRequest(app, pDest, DG, DAT, MSG, pData);
    } catch (...) {
        // Exceptions such as allocation failures stop here and must not cross the C entry point.
        return TWRC_FAILURE;
    }
}
