#pragma once

#include <QString>

namespace radirivo {

// Where the program keeps its files, found from the folder of its executable.
struct ProgramLayout {
    QString folder; // every file of the application lives here
    // The files an installed program ships for a new program folder
    // (<prefix>/share/radirivo/template), or empty when the program runs from the
    // folder it was built in, whose program folder is laid out beside it.
    QString templateFolder;
};

// RADIRIVO_HOME when set; otherwise, for an installed program, a folder of the user's
// own ($XDG_DATA_HOME/radirivo, ~/.local/share/radirivo), since the installed files
// are not the user's to change; otherwise the executable's folder.
ProgramLayout programLayout(const QString &executableFolder);

// The folder every file of the application lives in.
QString programFolder();
// A file of the program folder by its fixed name.
QString programFile(const QString &name);

// Gives the program folder each file of the template it lacks, so that a first start
// finds the readings' headers and the settings; a file that exists is never touched.
// False, with why, when the folder cannot be made or a file cannot be written.
bool prepareProgramFolder(const ProgramLayout &layout, QString *why);

} // namespace radirivo
