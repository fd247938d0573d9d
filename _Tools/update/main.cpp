/*
 * Starts the updater: checks for a display around building the Qt application, wires the network,
 * file, prompt, signing and patch services into the main form, then runs the event loop.
 * Out-of-memory and runtime errors thrown in setup or in the loop end the program with code 1 and
 * a line on standard error.
 */
#include "UpdateSettings.h"
#include "gui/Form1.h"
#include "gui/QtPrompts.h"
#include "platform/CurlFetcher.h"
#include "platform/DisplayCheck.h"
#include "platform/LinuxFileSystem.h"
#include "platform/LinuxProgramFolder.h"
#include "platform/SodiumCrypto.h"
#include "platform/ZstdPatchApplier.h"

#include <QApplication>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>

int main(int argc, char** argv)
{
    try {
        std::optional<QApplication> app;
        {
            // The inner block ends the check's life right after the application is built.
            const DisplayCheck displayCheck("update");
            app.emplace(argc, argv);
        }
        CurlFetcher fetcher;
#ifdef UPDATE_TEST_CRASH_POINTS
        // A test build: the test names the disk operation before which the program ends itself.
        LinuxFileSystem files(qEnvironmentVariableIntValue("KELVARO_UPDATE_STOP_AT_STEP"));
#else
        LinuxFileSystem files;
#endif
        QtPrompts prompts;
        const SodiumCrypto crypto;
#ifdef UPDATE_APPLY_PAUSE_MS
        // A test build: each apply slowed, so that a test can kill the program during one.
        ZstdPatchApplier patches(
            { UPDATE_APPLY_SLICE_BYTES, std::chrono::milliseconds(UPDATE_APPLY_PAUSE_MS) });
#else
        ZstdPatchApplier patches;
#endif
        Form1 form(programFolder().value_or(QByteArray()),
            { QStringLiteral(UPDATE_PRIMARY_HOST), QStringLiteral(UPDATE_MIRROR_HOST),
                QStringLiteral(UPDATE_SCHEME) },
            { fetcher, files, prompts, signingFor(&crypto, UPDATE_PUBLIC_KEY), &patches });
        // The form exists only after the prompts, so their boxes get it as owner here.
        prompts.setOwner(&form);
        // A failed load ends with 1 before the window ever shows.
        if (!form.load())
            return 1;
        form.show();
        return QApplication::exec();
    } catch (const std::bad_alloc&) {
        std::fputs("update: out of memory\n", stderr);
        return 1;
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "update: %s\n", error.what());
        return 1;
    }
}
