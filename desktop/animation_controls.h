// The viewer's animation: the range of indexes "从" to "到" played at "帧率" frames per second,
// with "播放" and "停止". It keeps the range and the clock; the viewer shows the frames.
#pragma once

#include <utility>

#include <QGroupBox>

class QPushButton;
class QSpinBox;
class QTimer;

namespace orvo::desktop {

class AnimationControls : public QGroupBox {
  Q_OBJECT

 public:
  explicit AnimationControls(QWidget* parent = nullptr);

  static constexpr int kDefaultFps = 10;
  static constexpr int kMaxFps = 60;
  // Frames an animation range covers at first.
  static constexpr int kDefaultFrames = 8;

  // The last index a range may reach: the library's last image.
  void SetLastIndex(int last);
  void SetRange(int from, int to);
  // The range in ascending order, however it was given.
  std::pair<int, int> Range() const;
  int Fps() const;
  void SetFps(int fps);

  bool Playing() const;
  // Starts and stops the clock; the buttons follow.
  void Start();
  void Stop();
  // The frame that follows shown: the next one of the range, or its first after its last
  // (or from outside it).
  int NextFrame(int shown) const;

  QSpinBox* FromSpin;
  QSpinBox* ToSpin;
  QSpinBox* FpsSpin;
  QPushButton* PlayButton;
  QPushButton* StopButton;
  QTimer* Timer;

 signals:
  void FpsChanged(int fps);

 private:
  void SetInterval();
};

}  // namespace orvo::desktop
