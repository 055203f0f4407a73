// A conversion made as a user makes it in the conversion window, from the drop to the files,
// against the command line's conversion of the same libraries. ORVO_REFERENCE_CONVERSION may
// name a folder that holds a client (client/) and another program's conversion of it to WZL
// (reference/), so that a build for another system is held against the Linux program's files.
#include <algorithm>
#include <map>

#include <QAction>
#include <QTest>

#include "child_process.h"
#include "convert/window/changelib_form.h"
#include "desktop/desktop_fixture.h"
#include "desktop/qtest_registry.h"
#include "platform/path_text.h"
#include "sample/sample_client.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

// The libraries of the sample client that the conversion window takes.
const char* const kLibraries[] = {"Objects.WIL", "Tiles.WIL", "Effect.wis", "hum.wzl"};

// Every file below folder by its name lowered (the window lowers the names it writes), with
// its bytes.
std::map<std::string, std::vector<uint8_t>> FilesOf(const fs::path& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = platform::LowerAscii(platform::TextFromPath(entry.path().lexically_relative(folder)));
    files[name] = test::ReadFile(platform::NativePathText(entry.path()));
  }
  return files;
}

}  // namespace

class WindowConversionTest : public QObject {
  Q_OBJECT

 private slots:
  void droppedLibrariesConvertAsTheCommandLineDoes() {
    test::DesktopScratch scratch;
    const fs::path working = fs::current_path();
    fs::path client = working / "client";
    fs::path reference = working / "reference";
    const QByteArray given = qgetenv("ORVO_REFERENCE_CONVERSION");
    if (!given.isEmpty()) {
      client = platform::PathFromText(given.toStdString()) / "client";
      reference = platform::PathFromText(given.toStdString()) / "reference";
    } else {
      SampleClientOptions options;
      options.seed = 7;
      WriteSampleClient(client, options);
      std::vector<std::string> arguments{"convert", "--quiet", "--to",
                                         "wzl",     "--out",   platform::NativePathText(reference)};
      for (const char* name : kLibraries) arguments.push_back(platform::NativePathText(client / "data" / name));
      QCOMPARE(test::Process(test::OrvoProgram(), arguments).Wait(), 0);
    }

    TFormChangeLib window(scratch.settings.Conversion, scratch.settings.Export.Passwords);
    QStringList dropped;
    for (const char* name : kLibraries) {
      dropped << QString::fromStdString(platform::NativePathText(client / "data" / name));
    }
    QVERIFY(test::DropFilesOn(&window, dropped));
    QCOMPARE(window.ListBoxLib->count(), 4);
    window.WZL1->trigger();
    window.N4->trigger();
    QVERIFY2(scratch.errors.isEmpty(), qPrintable(scratch.errors.join(QLatin1Char('\n'))));

    const auto made = FilesOf("ChangeLib");
    const auto expected = FilesOf(reference);
    QCOMPARE(made.size(), std::size(kLibraries) * 2);
    for (const auto& [name, bytes] : expected) {
      const auto found = made.find(name);
      QVERIFY2(found != made.end(), name.c_str());
      QVERIFY2(found->second == bytes, ("differs: " + name).c_str());
    }
    QCOMPARE(made.size(), expected.size());
  }
};

ORVO_REGISTER_QTEST(WindowConversionTest)

}  // namespace orvo

#include "window_conversion_qtest.moc"
