#include "platform/WebEngineSetup.h"

#include <QCoreApplication>
#include <unistd.h>

namespace radirivo {

void prepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Only root needs it; a setting made by whoever started us stands.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace radirivo
