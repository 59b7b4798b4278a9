/*
 * Keeps registry-style keys in a text file: a line "[key]" opens a key, the "name=value" lines
 * under it set its values, and "@" stands for the key's default value. RegistryFile loads the
 * whole file into keys_, edits happen in memory, and save rewrites the file whole. registerServer
 * and unregisterServer each load once, remove the control's type-library and class entries, and
 * save after each half; registering adds fresh entries after each removal.
 */
#include "Registration.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace tarvesh {

namespace {

const std::string kClasses = "HKEY_CURRENT_USER\\Software\\Classes\\";

std::string libKey() {
    return kClasses + "TypeLib\\" + kTypeLibId;
}

// Values may hold line breaks only escaped, so one value stays one line.
std::string escape(const std::string &s) {
    std::string out;
    // Backslashes are doubled so an escaped newline stays distinct: a backslash followed by n is
    // written as \\n, and a real line break as \n.
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string unescape(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash is dropped and the character after it kept, with n read as a line break. A
        // lone trailing backslash is kept as it is.
        if (s[i] == '\\' && i + 1 < s.size()) {
            out += s[i + 1] == 'n' ? '\n' : s[i + 1];
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

void addTypeLibrary(RegistryFile &file, const std::string &module) {
    auto &keys = file.keys();
    const std::string lib = libKey() + "\\1.0";
    const std::string folder = std::filesystem::path(module).parent_path().string();
    keys[lib]["@"] = "Tarvesh ActiveX 控件模块";
    keys[lib + "\\409\\linux64"]["@"] = module;
    keys[lib + "\\FLAGS"]["@"] = "0";
    keys[lib + "\\HELPDIR"]["@"] = folder;
    keys[lib + "\\HelpFile"]["@"] = "Tarvesh.hlp";
    keys[lib + "\\Imports"]["@"] = "stdole2.tlb";
    // Members by DISPID: name, parameters, result and help string.
    keys[lib + "\\_DTarvesh"] = {{"@", "Tarvesh Control 的调度接口"},
                                 {"-552", "AboutBox()"},
                                 {"1", "SelectSource(szScanner: string): string; 方法SelectSource"},
                                 {"2", "AcquireImage(nStart: int32): int32; 方法AcquireImage"},
                                 {"3", "SetImagePath(szPath: string): int32; 方法SetImagePath"},
                                 {"4", "SetTransfersMode(nTransMode: int32): int32; 方法SetTransfersMode"}};
    keys[lib + "\\_DTarveshEvents"] = {
        {"@", "Tarvesh Control 的事件接口"},
        {"1", "ImageDone(szFilename: string, NativeFile: pointer); 方法ImageDone"}};
    keys[lib + "\\Tarvesh"] = {{"@", "Tarvesh Control"}, {"CLSID", kControlClsid}};
    // Both interfaces are registered by the same steps, each pointing back to the type library at
    // version 1.0.
    for (const auto &[iid, name] :
         {std::pair{kDispatchDiid, "_DTarvesh"}, std::pair{kEventsDiid, "_DTarveshEvents"}}) {
        const std::string key = kClasses + "Interface\\" + iid;
        keys[key]["@"] = name;
        keys[key + "\\TypeLib"] = {{"@", kTypeLibId}, {"Version", "1.0"}};
    }
}

void addClasses(RegistryFile &file, const std::string &module) {
    auto &keys = file.keys();
    const std::string ctrl = kClasses + "CLSID\\" + kControlClsid;
    keys[ctrl]["@"] = "Tarvesh Control";
    keys[ctrl + "\\InprocServer32"] = {{"@", module}, {"ThreadingModel", "Apartment"}};
    keys[ctrl + "\\ProgID"]["@"] = kControlProgId;
    keys[ctrl + "\\ToolboxBitmap32"]["@"] = module + ", 1";
    keys[ctrl + "\\MiscStatus"]["@"] = "0";
    keys[ctrl + "\\MiscStatus\\1"]["@"] = std::to_string(kMiscStatus);
    keys[ctrl + "\\TypeLib"]["@"] = kTypeLibId;
    keys[ctrl + "\\Version"]["@"] = "1.0";
    keys[ctrl + "\\Control"]["@"] = "";
    keys[kClasses + kControlProgId]["@"] = "Tarvesh Control";
    keys[kClasses + kControlProgId + "\\CLSID"]["@"] = kControlClsid;
    const std::string page = kClasses + "CLSID\\" + kPropPageClsid;
    keys[page]["@"] = "Tarvesh Property Page";
    keys[page + "\\InprocServer32"] = {{"@", module}, {"ThreadingModel", "Apartment"}};
}

void removeTypeLibrary(RegistryFile &file) {
    file.removeTree(libKey());
    file.removeTree(kClasses + "Interface\\" + kDispatchDiid);
    file.removeTree(kClasses + "Interface\\" + kEventsDiid);
}

void removeClasses(RegistryFile &file) {
    file.removeTree(kClasses + "CLSID\\" + kControlClsid);
    file.removeTree(kClasses + kControlProgId);
    file.removeTree(kClasses + "CLSID\\" + kPropPageClsid);
}

} // namespace

// The path is chosen in order: TARVESH_REGISTRY, then XDG_CONFIG_HOME, then HOME's .config,
// falling back to the working folder when HOME is unset. Empty variables count as unset.
std::string RegistryFile::defaultPath() {
    if (const char *p = std::getenv("TARVESH_REGISTRY"); p != nullptr && *p != '\0')
        return p;
    if (const char *p = std::getenv("XDG_CONFIG_HOME"); p != nullptr && *p != '\0')
        return std::string(p) + "/tarvesh/registry.ini";
    const char *home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.config/tarvesh/registry.ini";
}

bool RegistryFile::load() {
    keys_.clear();
    std::ifstream in(path_);
    // A file that does not exist loads as an empty registry; one that exists but cannot be opened
    // is a failure.
    if (!in)
        return !std::filesystem::exists(path_);
    std::string line;
    RegistryKey *current = nullptr;
    while (std::getline(in, line)) {
        // Only a line that is exactly [name] opens a key. A key given twice is merged, and later
        // values override earlier ones.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            current = &keys_[line.substr(1, line.size() - 2)];
        } else if (current != nullptr) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                (*current)[line.substr(0, eq)] = unescape(line.substr(eq + 1));
        }
    }
    return !in.bad();
}

bool RegistryFile::save() const {
    std::error_code ec;
    const std::filesystem::path target(path_);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    // The process id keeps concurrent writers from sharing one temporary file. rename then
    // replaces the target in one step, so readers see either the old file or the new one.
    const std::string temporary = path_ + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!out)
            return false;
        for (const auto &[name, values] : keys_) {
            out << '[' << name << "]\n";
            for (const auto &[valueName, value] : values)
                out << valueName << '=' << escape(value) << '\n';
        }
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool RegistryFile::removeTree(const std::string &key) {
    bool removed = false;
    for (auto it = keys_.begin(); it != keys_.end();) {
        // A key is removed together with every key beneath it: removing A\B also removes A\B\C but
        // leaves A\BC.
        if (it->first == key || it->first.rfind(key + "\\", 0) == 0) {
            it = keys_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

int32_t registerServer(const std::string &registryPath, const std::string &module) {
    RegistryFile file(registryPath);
    if (!file.load())
        return TARVESH_SELFREG_E_TYPELIB;
    // Old entries are removed before new ones are added, so subkeys left by an earlier
    // registration do not remain.
    removeTypeLibrary(file);
    addTypeLibrary(file, module);
    if (!file.save())
        return TARVESH_SELFREG_E_TYPELIB;
    removeClasses(file);
    addClasses(file, module);
    // The type-library half is already saved here, so a failure now returns the class error with
    // that half written.
    if (!file.save())
        return TARVESH_SELFREG_E_CLASS;
    return TARVESH_S_OK;
}

int32_t unregisterServer(const std::string &registryPath) {
    // Entries already absent are not an error: unregistering twice succeeds.
    RegistryFile file(registryPath);
    if (!file.load())
        return TARVESH_SELFREG_E_TYPELIB;
    removeTypeLibrary(file);
    if (!file.save())
        return TARVESH_SELFREG_E_TYPELIB;
    removeClasses(file);
    if (!file.save())
        return TARVESH_SELFREG_E_CLASS;
    return TARVESH_S_OK;
}

std::string modulePath() {
    Dl_info info{};
    // The address of this function makes dladdr name the shared object that contains this code. A
    // relative name is made absolute, and the raw name is kept if that fails.
    if (dladdr(reinterpret_cast<void *>(&modulePath), &info) != 0 && info.dli_fname != nullptr) {
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(info.dli_fname, ec);
        return ec ? info.dli_fname : absolute.string();
    }
    return "libtarvesh.so";
}

} // namespace tarvesh
