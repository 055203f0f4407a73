// Converting a list of image libraries, one by one, into WZL/WZX pairs or JPK files.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/conversion_settings.h"
#include "imagelib/image_library.h"
#include "platform/run_sink.h"

namespace orvo {

// How a conversion reports to whoever runs it.
using ConversionSink = platform::RunSink;

struct ConversionOptions {
  // Threads for the per-image work (decoding, bit-count conversion, deflating, enciphering);
  // 0 takes the number of cores, 1 does everything on the calling thread. The files written
  // are the same whatever the number.
  int jobs = 0;
  // Tested after each message pump, before the next image is read; once it is set the run
  // ends there and logs nothing more. The run clears it when it starts. The conversion window
  // sets it when it is closed during a run.
  platform::StopFlag* stop = nullptr;
  // An image whose entry is damaged (beyond the end of the file, not inflating) ends the run
  // with that error. With skipDamaged its number is kept with an empty slot, the sink is told
  // (Warn), and the outcome counts it.
  bool skipDamaged = false;
  // The password of each library the run opens or creates, sources and targets. Without it,
  // every library takes settings.CurrentJpkPassword, as the conversion window has it.
  std::function<std::string(const std::string& library)> passwordFor;
};

using ConversionOutcome = platform::RunOutcome;

// Converts every listed library into settings.ChangeLibDir. The settings are read afresh for
// every item, so a change made while the run pumps messages applies from the next item on;
// the item's worker threads see only the values the item started with. Errors end the run as
// exceptions; a second call while a run is in progress returns at once without doing anything.
// A stop ends the run before the next image: the target of that item keeps the images written
// so far, and the item gets no "ok" line. The run holds the output folder for itself (another
// run there ends at once with an error); a target that would replace a source of the run, its
// own or another item's, and two sources that would share one target (a/Hum.WIL and
// b/hum.wis), end the run before anything is written. An item that is no library, or a
// library whose password does not open it, is named and left out without an "ok" line, and
// the run goes on; an index file beside its library (hum.wzx) is left out with a note. The
// closing lines come only when every item was converted.
ConversionOutcome ConvertLibraries(const std::vector<std::string>& paths, ConversionSink& sink,
                                   const ConversionSettings& settings, const ConversionOptions& options = {});

// What CopyImages did.
struct CopyResult {
  int32_t copied = 0;    // images appended, the damaged ones among them
  int damaged = 0;       // images kept as empty slots because their entries are damaged
  bool stopped = false;  // the stop flag ended the copy before the last image
};

// Copies every image of source into target in index order, until options.stop is set. The
// target names every image copied when it returns. Worker threads read the source through
// handles of their own on its open file (CloneForReading), so the copy is of the source as it
// was opened, whatever happens to its files by name meanwhile.
CopyResult CopyImages(TKovaImages* source, TKovaImages* target, ConversionSink& sink,
                      const ConversionOptions& options = {});

// Brings one decoded image (or its absence) into the target's form and appends it with its
// drawing offset.
void CopyOneImage(std::unique_ptr<TImage> image, int px, int py, TKovaImages& target);

// The entry a decoded image becomes in target: tiny images become 1 x 1, the bit count
// becomes the target's, an image with alpha keeps its alpha. May run on any thread.
PreparedEntry PrepareTargetEntry(std::unique_ptr<TImage> image, int px, int py, const TKovaImages& target);

// The text of the target data file for a source path: the output folder, the source's file
// name without its last extension lowered in case, and ".jpk" or ".wzl", with the platform's
// separator (".\ChangeLib\effect.wzl" on Windows, "./ChangeLib/effect.wzl" elsewhere).
std::string ConversionTargetPath(const std::string& folder, const std::string& source, int targetKind);

}  // namespace orvo
