// tarvesh-scan: a command-line host of the Tarvesh scanner control.
#include <tarvesh.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage(FILE *out) {
    std::fputs("Usage: tarvesh-scan [options]\n"
               "Drives a scanner through the Tarvesh control and prints each ImageDone.\n"
               "\n"
               "  --list            list the sources of the source manager\n"
               "  --source NAME     select the source with this product name (\"\" lets the\n"
               "                    source manager choose; otherwise the default source is used)\n"
               "  --mode N          transfer mode: 1 uses the source's own mechanism, any other\n"
               "                    value has the control write JPEG files (default 0)\n"
               "  --path PREFIX     prefix of every output file name (no separator is added)\n"
               "  --start N         number of the first image (default 1)\n"
               "  --acquire         acquire one batch\n"
               "  --about           print the about text\n"
               "  --help            show this text\n"
               "\n"
               "Environment: TARVESH_DSM names the source manager library; the SANE source\n"
               "manager reads TARVESH_SANE_DEVICE and TARVESH_SANE_OPTIONS (name=value;...).\n",
               out);
}

// Counts each reported image through the int at context, whether a file was written or a native
// block handed over.
void onImageDone(void *context, const char *szFilename, void *NativeFile) {
    auto *count = static_cast<int *>(context);
    ++*count;
    if (szFilename != nullptr) {
        std::printf("ImageDone: %s\n", szFilename);
    } else if (NativeFile != nullptr) {
        // The block starts with a BITMAPINFOHEADER: width, height and depth.
        const auto *header = static_cast<const unsigned char *>(NativeFile);
        int32_t width = 0, height = 0;
        uint16_t bits = 0;
        // biWidth and biHeight sit at offsets 4 and 8, biBitCount at 14; memcpy reads them without
        // assuming alignment.
        std::memcpy(&width, header + 4, 4);
        std::memcpy(&height, header + 8, 4);
        std::memcpy(&bits, header + 14, 2);
        // Rows are padded to 32 bits: 1 bit at width 2550 gives (2550 + 31) / 32 = 80 words, 320
        // bytes.
        const long long stride = ((static_cast<long long>(bits) * width + 31) / 32) * 4;
        // A full colour table of 2^bits four-byte entries is assumed for 8 bits or fewer, none for
        // deeper pixels.
        const long long colours = bits <= 8 ? (1ll << bits) : 0;
        std::printf("ImageDone: native image %dx%d, %u bits, %lld bytes\n", width, height, bits,
                    40 + 4 * colours + stride * std::llabs(height));
    }
    std::fflush(stdout);
}

// Prints the dialog instead of showing it; the dialog id and context are not used.
void onDialog(void *, int32_t, const char *title, const char *text, const char *button) {
    std::printf("%s\n%s\n", title, text);
    if (button != nullptr)
        std::printf("[%s]\n", button);
}

} // namespace

int main(int argc, char **argv) {
    bool list = false, acquire = false, about = false, haveSource = false;
    std::string source, path;
    int32_t mode = 0, start = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and advances i past it; a missing value ends the program with
        // status 2.
        const auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tarvesh-scan: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--source") {
            source = value("--source");
            haveSource = true;
        } else if (arg == "--mode") {
            // strtol yields 0 for text that is not a number, which selects the JPEG-file mode.
            mode = static_cast<int32_t>(std::strtol(value("--mode"), nullptr, 10));
        } else if (arg == "--path") {
            path = value("--path");
        } else if (arg == "--start") {
            start = static_cast<int32_t>(std::strtol(value("--start"), nullptr, 10));
        } else if (arg == "--acquire") {
            acquire = true;
        } else if (arg == "--about") {
            about = true;
        } else {
            std::fprintf(stderr, "tarvesh-scan: unknown option %s\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    // Without any action to do, the usage text is shown and the run counts as a success.
    if (!list && !acquire && !about) {
        usage(stdout);
        return 0;
    }

    Tarvesh *control = nullptr;
    if (DllGetClassObject(TARVESH_PROGID, &control) != TARVESH_S_OK) {
        std::fprintf(stderr, "tarvesh-scan: cannot create the control\n");
        return 1;
    }
    int images = 0;
    // images is the context the handler increments, so it must outlive the acquisition below.
    Tarvesh_SetImageDoneHandler(control, onImageDone, &images);
    Tarvesh_SetDialogHandler(control, onDialog, nullptr);
    int status = 0;
    if (about)
        Tarvesh_AboutBox(control);
    if (list) {
        char *names = Tarvesh_ListSources(control);
        if (names == nullptr) {
            std::fprintf(stderr, "tarvesh-scan: the source manager cannot be opened\n");
            status = 1;
        } else {
            std::fputs(names, stdout);
            Tarvesh_FreeString(names);
        }
    }
    if (acquire) {
        // The window opens the source manager, which source selection and acquisition need.
        Tarvesh_CreateWindow(control, nullptr);
        Tarvesh_SetTransfersMode(control, mode);
        Tarvesh_SetImagePath(control, path.c_str());
        // Null, not an empty string, when --source is absent, so the default source is used rather
        // than the source manager's choice.
        char *selected = Tarvesh_SelectSource(control, haveSource ? source.c_str() : nullptr);
        // The result "1" means no source was opened, unless the requested product name is itself
        // "1".
        const bool failed = std::strcmp(selected, "1") == 0 && !(haveSource && source == "1");
        if (failed && !haveSource) {
            std::fprintf(stderr, "tarvesh-scan: no source could be opened\n");
            status = 1;
        } else if (failed) {
            std::fprintf(stderr, "tarvesh-scan: source \"%s\" could not be opened\n", source.c_str());
            status = 1;
        } else {
            std::printf("Source: %s\n", selected);
            // Every ImageDone arrives on this thread before AcquireImage returns, so the count
            // printed next is complete.
            Tarvesh_AcquireImage(control, start);
            std::printf("%d image(s)\n", images);
        }
        // Freed on every path; destroying the window closes the source and the source manager
        // before the control is released.
        Tarvesh_FreeString(selected);
        Tarvesh_DestroyWindow(control);
    }
    Tarvesh_Release(control);
    return status;
}
