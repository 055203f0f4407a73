/*
 * Builds the animation group box and answers the viewer's questions about the range, the frame
 * rate and the next frame. The rate spin drives the timer: each change of it resets the timer's
 * interval and re-emits the rate, and Start sets the interval again before starting. The two
 * buttons mirror the timer: "播放" is enabled only while it is stopped, "停止" only while it runs.
 */
#include "desktop/animation_controls.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace orvo::desktop {
namespace {

constexpr int kIndexSpinWidth = 70;

QLabel* NewBuddyLabel(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

AnimationControls::AnimationControls(QWidget* parent) : QGroupBox(tr("动画"), parent) {
  setObjectName(QStringLiteral("AnimationControls"));
  FromSpin = new QSpinBox(this);
  FromSpin->setObjectName(QStringLiteral("FromSpin"));
  ToSpin = new QSpinBox(this);
  ToSpin->setObjectName(QStringLiteral("ToSpin"));
  // Only the width is set here; the range of both index spins comes from SetLastIndex.
  for (QSpinBox* spin : {FromSpin, ToSpin}) spin->setMinimumWidth(kIndexSpinWidth);
  FpsSpin = new QSpinBox(this);
  FpsSpin->setObjectName(QStringLiteral("FpsSpin"));
  FpsSpin->setRange(1, kMaxFps);
  FpsSpin->setValue(kDefaultFps);
  FpsSpin->setSuffix(tr(" 帧/秒"));
  PlayButton = new QPushButton(tr("播放(&P)"), this);
  PlayButton->setObjectName(QStringLiteral("PlayButton"));
  StopButton = new QPushButton(tr("停止(&O)"), this);
  StopButton->setObjectName(QStringLiteral("StopButton"));
  StopButton->setEnabled(false);
  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("AnimationTimer"));
  // Until a library gives its last index, both index spins can hold only 0.
  SetLastIndex(0);

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(NewBuddyLabel(tr("从(&F)"), FromSpin, this));
  layout->addWidget(FromSpin);
  layout->addWidget(NewBuddyLabel(tr("到(&T)"), ToSpin, this));
  layout->addWidget(ToSpin);
  layout->addWidget(NewBuddyLabel(tr("帧率(&M)"), FpsSpin, this));
  layout->addWidget(FpsSpin);
  layout->addStretch(1);
  layout->addWidget(PlayButton);
  layout->addWidget(StopButton);

  connect(FpsSpin, &QSpinBox::valueChanged, this, [this](int fps) {
    SetInterval();
    emit FpsChanged(fps);
  });
  // The interval must match the default rate before any change: 1000 / 10 gives 100 ms.
  SetInterval();
}

void AnimationControls::SetLastIndex(int last) {
  // A negative last is raised to 0, so each index spin keeps the valid range 0 to 0.
  last = std::max(last, 0);
  FromSpin->setRange(0, last);
  ToSpin->setRange(0, last);
}

// QSpinBox clamps each value to the range SetLastIndex gave, and from may end up above to; Range
// sorts the pair.
void AnimationControls::SetRange(int from, int to) {
  FromSpin->setValue(from);
  ToSpin->setValue(to);
}

std::pair<int, int> AnimationControls::Range() const {
  const int from = FromSpin->value();
  const int to = ToSpin->value();
  // Example: "从" 7 and "到" 3 give (3, 7).
  return {std::min(from, to), std::max(from, to)};
}

int AnimationControls::Fps() const { return FpsSpin->value(); }

void AnimationControls::SetFps(int fps) { FpsSpin->setValue(std::clamp(fps, 1, kMaxFps)); }

bool AnimationControls::Playing() const { return Timer->isActive(); }

void AnimationControls::Start() {
  SetInterval();
  Timer->start();
  PlayButton->setEnabled(false);
  StopButton->setEnabled(true);
}

void AnimationControls::Stop() {
  Timer->stop();
  PlayButton->setEnabled(true);
  StopButton->setEnabled(false);
}

int AnimationControls::NextFrame(int shown) const {
  const auto [first, last] = Range();
  // With the range 3 to 7: shown 5 gives 6, shown 7 gives 3, and shown 0 or 9 gives 3.
  return shown < first || shown >= last ? first : shown + 1;
}

// Examples: 60 frames per second gives 17 ms, 7 gives 143 ms; the spin's minimum of 1 keeps the
// divisor above zero.
void AnimationControls::SetInterval() { Timer->setInterval(qRound(1000.0 / FpsSpin->value())); }

}  // namespace orvo::desktop
