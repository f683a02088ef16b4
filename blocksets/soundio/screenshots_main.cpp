// Writes pictures of the audio blocks' properties dialogs and of the event
// log (make screenshots), on the offscreen platform, with made-up devices
// and a 16-bit stereo file of this run's own.
//   tn_soundio_screenshots <output folder>
#include "blocksets/soundio/event_log.h"
#include "blocksets/soundio/soundio.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/wav_io.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/model/app_services.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace soundio {
void showEventLog();
}

namespace {

bool ok = true;

// Grabs the dialog; then presses button (a "Show Log" to grab the log as
// well) or Cancel.
void grab(const QString &folder, const QString &name, int then = IDCANCEL) {
    // The driver runs after grab has returned, when a dialog opens, so the lambda holds its own
    // copies. For the same reason grab comes before the call that opens the dialog.
    tn::ui::setDialogDriver([folder, name, then](tn::ui::QtDlgHandle &h) {
        // Lets pending layout and paint events run before the picture is taken.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QString path = folder + "/" + name + ".png";
        bool saved = h.dialog()->grab().save(path, "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
        // One failed picture makes the exit code 1, but the later ones are still tried.
        ok = ok && saved;
        h.command(then);
    });
}

// Uses galloc because the blocks free these record fields with gfreeIfSet; here main frees the
// copies.
char *copy(const std::string &text) {
    char *p = static_cast<char *>(galloc(unsigned(text.size() + 1)));
    std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tn_soundio_screenshots <output folder>\n");
        return 2;
    }
    // Qt picks its platform while QApplication is constructed, so this has to come first.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QDir().mkpath(folder);
    QtAppServices services;
    setAppServices(&services);
    audio::DrivenBackend devices;
    devices.names = {"USB Headset", "Built-in Audio Analog Stereo", "HDMI Output"};
    audio::setBackend(&devices);
    tnxInit();

    std::string wav = folder.toStdString() + "/soundio-stereo.wav";
    WavStreamWriter writer;
    // 441 frames of two 16-bit channels, 1764 bytes: 10 ms at 44100.
    unsigned char silence[4 * 441] = {};
    if (writer.create(wav.c_str(), WavFormat{2, 44100, 16}) == WavStatus::Ok) writer.write(silence, sizeof silence);
    writer.close();

    AudioInRecord in{};
    // The defaults go in first, since audioInScPI sets source to 1; the 0 below then selects the
    // file.
    audioInScPI(&in);
    in.source = 0;
    in.fileName = copy(wav);
    grab(folder, "soundio_audioin");
    audioInScPC(&in, 0);

    AudioOutRecord out{};
    audioOutScPI(&out);
    out.destination = 1;
    out.device = copy("USB Headset");
    grab(folder, "soundio_audioout");
    audioOutScPC(&out, 0);

    soundio::logEvent(1, "Non-standard simulation speed detected");
    soundio::logEvent(1, "Direct Sound has been initialized using the default device");
    soundio::logEvent(0, "AudioIn: FileOpen failed");
    grab(folder, "soundio_event_log");
    soundio::showEventLog();

    // These records belong to no block, so no WM_TNX_DESTROY event frees their strings.
    gfree(in.fileName);
    gfree(out.device);
    std::remove(wav.c_str());
    // devices and services are locals of main, so the global pointers to them are cleared before
    // they go out of scope.
    audio::setBackend(nullptr);
    setAppServices(nullptr);
    return ok ? 0 : 1;
}
