#include "camera/video_recorder.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "platform/diagnostics.h"

namespace orvane {

IntRect LetterboxRect(int pictureWidth, int pictureHeight, int width, int height) {
  if (pictureWidth <= 0 || pictureHeight <= 0 || width <= 0 || height <= 0) return {};
  const float scaleY = static_cast<float>(height) / static_cast<float>(pictureHeight);
  const float scaleX = static_cast<float>(width) / static_cast<float>(pictureWidth);
  if (scaleY < scaleX) {
    const float half = scaleY * static_cast<float>(pictureWidth) * 0.5f;
    const int centre = width / 2;
    return {static_cast<int>(static_cast<float>(centre) - half), 0,
            static_cast<int>(static_cast<float>(centre) + half), height};
  }
  const float half = static_cast<float>(pictureHeight) * scaleX * 0.5f;
  const int centre = height / 2;
  return {0, static_cast<int>(static_cast<float>(centre) - half), width,
          static_cast<int>(static_cast<float>(centre) + half)};
}

cv::Mat StretchToSample(const cv::Mat& picture, int width, int height) {
  cv::Mat frame(height, width, CV_8UC3, cv::Scalar::all(0));
  if (picture.empty() || picture.depth() != CV_8U) return frame;
  IntRect target = LetterboxRect(picture.cols, picture.rows, width, height);
  target.left = std::max(target.left, 0);
  target.top = std::max(target.top, 0);
  target.right = std::min(target.right, width);
  target.bottom = std::min(target.bottom, height);
  if (target.Width() <= 0 || target.Height() <= 0) return frame;

  cv::Mat bgr;
  switch (picture.channels()) {
    case 1: cv::cvtColor(picture, bgr, cv::COLOR_GRAY2BGR); break;
    case 4: cv::cvtColor(picture, bgr, cv::COLOR_BGRA2BGR); break;
    case 3: bgr = picture; break;
    default: return frame;
  }
  // Nearest neighbour: what a live recording needs, at a fraction of the cost of filtering.
  cv::Mat region = frame(cv::Rect(target.left, target.top, target.Width(), target.Height()));
  cv::resize(bgr, region, region.size(), 0, 0, cv::INTER_NEAREST);
  return frame;
}

void CPictureQueue::Push(cv::Mat picture) {
  std::lock_guard lock(mutex_);
  pictures_.push_back(std::move(picture));
  while (pictures_.size() > capacity_) pictures_.pop_front();
}

std::optional<cv::Mat> CPictureQueue::TakeOldest() {
  std::lock_guard lock(mutex_);
  if (pictures_.empty()) return std::nullopt;
  cv::Mat oldest = std::move(pictures_.front());
  pictures_.pop_front();
  return oldest;
}

std::size_t CPictureQueue::Size() const {
  std::lock_guard lock(mutex_);
  return pictures_.size();
}

CSoundQueue::CSoundQueue(int channels, int sampleRate, std::size_t capacityFrames)
    : channels_(static_cast<std::size_t>(std::max(channels, 1))),
      sampleRate_(std::max(sampleRate, 1)),
      capacity_(std::max<std::size_t>(capacityFrames, 1) * channels_) {}

void CSoundQueue::Push(SoundChunk chunk) {
  // Whole frames, so the channels stay where they belong.
  chunk.samples.resize(chunk.samples.size() / channels_ * channels_);
  if (chunk.samples.empty()) return;
  std::lock_guard lock(mutex_);
  size_ += chunk.samples.size();
  chunks_.push_back(std::move(chunk));
  while (size_ > capacity_) {
    SoundChunk& oldest = chunks_.front();
    const std::size_t excess = size_ - capacity_;
    if (excess >= oldest.samples.size()) {
      size_ -= oldest.samples.size();
      chunks_.pop_front();
      continue;
    }
    // Part of the oldest goes: what is left of it was captured that much later.
    const std::size_t frames = (excess + channels_ - 1) / channels_;
    oldest.samples.erase(oldest.samples.begin(), oldest.samples.begin() + static_cast<std::ptrdiff_t>(frames * channels_));
    oldest.captured += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / sampleRate_));
    size_ -= frames * channels_;
  }
}

std::deque<SoundChunk> CSoundQueue::TakeAll() {
  std::lock_guard lock(mutex_);
  size_ = 0;
  return std::exchange(chunks_, {});
}

SoundPlacement PlaceSound(std::int64_t written, std::int64_t start, std::int64_t frames, std::int64_t limit,
                          std::int64_t follows) {
  SoundPlacement placement;
  const std::int64_t at = std::abs(start - written) <= follows ? written : start;
  const std::int64_t begin = std::max(at, written);
  placement.silence = std::max<std::int64_t>(std::min(begin, limit) - written, 0);
  placement.skip = std::min(std::max<std::int64_t>(written - at, 0), std::max<std::int64_t>(frames, 0));
  placement.take = std::clamp<std::int64_t>(std::min(frames - placement.skip, limit - begin), 0, frames);
  return placement;
}

CVideoRecorder::CVideoRecorder(AudioSourceFactory audioSources) : audioSources_(std::move(audioSources)) {}

CVideoRecorder::~CVideoRecorder() { Stop(); }

std::unique_ptr<platform::IAudioSource> CVideoRecorder::DefaultAudioSource() {
  return platform::OpenAudioCaptureDevice();
}

int CVideoRecorder::Start(IPictureSource* display, const std::filesystem::path& file, int width, int height,
                          int fps, int bitrate, const platform::Folder& folder) {
  if (IsRecording()) Stop();
  lastError_.clear();
  recorded_ = {};
  if (display == nullptr) {
    lastError_ = "no display to record";
    return kNullPointer;
  }
  // YUV 4:2:0 needs even sizes.
  width &= ~1;
  height &= ~1;
  if (width < 2 || height < 2 || fps < 1) {
    lastError_ = "a recording needs a size of at least 2 x 2 and at least one frame a second";
    return kInvalidArgument;
  }

  audio_ = audioSources_ ? audioSources_() : nullptr;
  platform::MediaFormat format{width, height, fps, bitrate, 0, 0};
  if (audio_ != nullptr) {
    format.audioSampleRate = audio_->SampleRate();
    format.audioChannels = audio_->Channels();
  }
  writer_ = std::make_unique<platform::CMediaWriter>();
  if (!writer_->Open(file, format, &lastError_, folder)) {
    writer_.reset();
    audio_.reset();
    platform::DebugOutput("Recording: " + lastError_);
    return kFail;
  }

  width_ = width;
  height_ = height;
  framePeriod_ = std::chrono::nanoseconds(1'000'000'000LL / fps);
  queue_ = std::make_unique<CPictureQueue>(static_cast<std::size_t>(fps));
  if (audio_ != nullptr) {
    sound_ = std::make_unique<CSoundQueue>(format.audioChannels, format.audioSampleRate,
                                           static_cast<std::size_t>(format.audioSampleRate) * kSoundHeldSeconds);
  }
  working_ = writer_->WorkingPath();
  stopCapture_ = false;
  stopEncoding_ = false;
  finished_ = false;
  writeFailed_ = false;
  encodeError_.clear();
  display_ = display;
  // The sound device has been capturing since it was opened: what it took before this moment is
  // left out by its time stamps, so that sound and pictures start together.
  startTime_ = std::chrono::steady_clock::now();
  try {
    frameThread_ = std::thread(&CVideoRecorder::FrameThreadProc, this);
    if (audio_ != nullptr) audioThread_ = std::thread(&CVideoRecorder::AudioThreadProc, this);
    encodeThread_ = std::thread(&CVideoRecorder::EncodeThreadProc, this);
  } catch (const std::system_error& error) {
    // The threads that did start end here; the unfinished file goes with the writer.
    StopThreads();
    writer_.reset();
    audio_.reset();
    queue_.reset();
    sound_.reset();
    working_.clear();
    lastError_ = std::string("the recording threads cannot start: ") + error.what();
    platform::DebugOutput("Recording: " + lastError_);
    return kFail;
  }
  return kSuccess;
}

void CVideoRecorder::StopThreads() {
  {
    std::lock_guard lock(wakeMutex_);
    stopCapture_ = true;
  }
  wake_.notify_all();
  // The pull thread may be inside the display: it ends before the display is let go.
  if (frameThread_.joinable()) frameThread_.join();
  display_ = nullptr;
  if (audioThread_.joinable()) audioThread_.join();
  {
    std::lock_guard lock(wakeMutex_);
    stopEncoding_ = true;
  }
  wake_.notify_all();
  if (encodeThread_.joinable()) encodeThread_.join();
}

int CVideoRecorder::Stop() {
  if (!IsRecording()) return 1;
  StopThreads();

  recorded_ = writer_->Kept();
  writer_.reset();
  audio_.reset();
  queue_.reset();
  sound_.reset();
  working_.clear();
  if (!finished_) {
    lastError_ = encodeError_;
    platform::DebugOutput("Recording: " + lastError_);
    return kFail;
  }
  return kSuccess;
}

bool CVideoRecorder::WaitUntil(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& stop) {
  std::unique_lock lock(wakeMutex_);
  return wake_.wait_until(lock, deadline, [&] { return stop.load(); });
}

void CVideoRecorder::FrameThreadProc() {
  cv::Mat picture;
  for (std::int64_t tick = 1;; ++tick) {
    IPictureSource* display = display_.load();
    // Asked for at the recording's size: the display then decodes no larger than it needs.
    if (display != nullptr && display->GetRecordingPictureAt(&picture, {width_, height_}) && !picture.empty()) {
      queue_->Push(StretchToSample(picture, width_, height_));
    }
    // Deadlines from the start, so the time spent in the display does not add up.
    if (WaitUntil(startTime_ + tick * framePeriod_, stopCapture_)) return;
  }
}

void CVideoRecorder::AudioThreadProc() {
  SoundChunk chunk;
  while (!stopCapture_.load()) {
    chunk.samples.clear();
    chunk.captured = {};
    if (!audio_->Read(&chunk.samples, 50, &chunk.captured)) {
      platform::DebugOutput("Recording: the sound device failed; the rest is recorded without sound");
      return;
    }
    if (chunk.samples.empty()) continue;
    // A source that gives no time: taken as captured just now.
    if (chunk.captured == std::chrono::steady_clock::time_point{}) {
      chunk.captured = std::chrono::steady_clock::now() -
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
                           static_cast<double>(chunk.samples.size() / static_cast<std::size_t>(audio_->Channels())) /
                           audio_->SampleRate()));
    }
    sound_->Push(std::move(chunk));
  }
}

void CVideoRecorder::EncodeThreadProc() {
  // Before the first picture arrives the recording shows black.
  cv::Mat last(height_, width_, CV_8UC3, cv::Scalar::all(0));
  const int channels = audio_ != nullptr ? audio_->Channels() : 0;
  const int rate = audio_ != nullptr ? audio_->SampleRate() : 0;
  // Sound stamped this close to the track's end follows it directly: a device's jitter.
  const std::int64_t follows = rate * kSoundFollowsWithin.count() / 1000;
  std::int64_t soundWritten = 0;  // frames in the sound track, silence included
  bool failed = false;
  const auto framesAt = [&](std::chrono::steady_clock::time_point time) {
    return static_cast<std::int64_t>(std::llround(std::chrono::duration<double>(time - startTime_).count() * rate));
  };
  const auto writeSilence = [&](std::int64_t frames) {
    const std::vector<std::int16_t> silence(static_cast<std::size_t>(rate) * static_cast<std::size_t>(channels), 0);
    for (std::int64_t left = frames; left > 0 && !failed; left -= rate) {
      const auto part = static_cast<int>(std::min<std::int64_t>(left, rate));
      failed = !writer_->WriteAudio(silence.data(), part);
      if (!failed) soundWritten += part;
    }
  };
  // The sound collected so far, each chunk at the time it was captured, up to `limit` frames.
  const auto writeSound = [&](std::int64_t limit) {
    for (const SoundChunk& chunk : sound_->TakeAll()) {
      const auto frames = static_cast<std::int64_t>(chunk.samples.size()) / channels;
      const SoundPlacement placement = PlaceSound(soundWritten, framesAt(chunk.captured), frames, limit, follows);
      writeSilence(placement.silence);
      if (failed) return;
      if (placement.take > 0) {
        failed = !writer_->WriteAudio(chunk.samples.data() + placement.skip * channels, static_cast<int>(placement.take));
        if (failed) return;
        soundWritten += placement.take;
      }
    }
  };

  auto writeDue = [&](std::chrono::steady_clock::time_point now) {
    // One picture per frame period since the start; after a stall the backlog is caught up
    // from the queue, so the pictures keep their place in time.
    const std::int64_t due = (now - startTime_) / framePeriod_ + 1;
    while (!failed && writer_->VideoFrames() < due) {
      if (auto next = queue_->TakeOldest()) last = std::move(*next);
      if (!writer_->WriteVideoFrame(last.data, static_cast<std::ptrdiff_t>(last.step))) {
        encodeError_ = "the pictures could not be written";
        failed = true;
      }
    }
    if (failed || sound_ == nullptr) return;
    writeSound(framesAt(now));
    // Where the device gives nothing, silence, late enough that sound still on its way finds
    // its place free.
    if (!failed) writeSilence(framesAt(now - kSoundLateWithin) - soundWritten);
    if (failed) encodeError_ = "the sound could not be written";
  };

  // Half a period behind the pull thread, so a picture taken on time is queued when it is due.
  for (std::int64_t tick = 0;; ++tick) {
    const bool stopping = WaitUntil(startTime_ + tick * framePeriod_ + framePeriod_ / 2, stopEncoding_);
    writeDue(std::chrono::steady_clock::now());
    if (stopping || failed) break;
  }
  if (!failed && sound_ != nullptr) {
    // The capture has ended: the last sound, and silence to the end of the pictures; the sound
    // track is as long as the pictures, never longer.
    const auto end = static_cast<std::int64_t>(std::llround(
        static_cast<double>(writer_->VideoFrames()) * std::chrono::duration<double>(framePeriod_).count() * rate));
    writeSound(end);
    if (!failed) writeSilence(end - soundWritten);
    if (failed) encodeError_ = "the sound could not be written";
  }
  if (failed) {
    // Nothing more can be written: the capture threads need not go on collecting, and what was
    // written before the fault is kept at once, without waiting for the user's Stop.
    {
      std::lock_guard lock(wakeMutex_);
      stopCapture_ = true;
    }
    wake_.notify_all();
    std::string error;
    writer_->Finish(&error);
    if (!error.empty()) encodeError_ = error;
    writeFailed_ = true;
    return;
  }
  std::string error;
  if (writer_->Finish(&error)) {
    finished_ = true;
  } else {
    encodeError_ = error;
    writeFailed_ = true;
  }
}

}  // namespace orvane
