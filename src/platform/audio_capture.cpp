/*
 * Opens an ALSA capture device without blocking, asks for interleaved 16-bit stereo at 44,100 Hz,
 * and keeps the rate and channel count the device actually settled on. Read waits for sound,
 * appends whole frames to the caller's vector, and restarts the device after an overrun. Each
 * read's capture time comes from CapturedBefore, which uses the device status.
 * OpenAudioCaptureDevice tries "default" first, then the first card's capture device, and logs
 * each failure.
 */
#include "platform/audio_capture.h"

#include <alsa/asoundlib.h>

#include <algorithm>

#include "platform/diagnostics.h"

namespace orvane::platform {
namespace {

constexpr int kRequestedRate = 44100;
constexpr int kRequestedChannels = 2;
// 200,000 µs, a 0.2 s buffer, passed as the latency to snd_pcm_set_params.
constexpr unsigned kLatencyMicroseconds = 200000;

// "plughw:card,device" of the first capture device on any card; empty when there is none.
std::string FirstCardCaptureDevice() {
  int card = -1;
  // The search starts at -1, and snd_card_next sets card back to -1 after the last card, which
  // ends the loop.
  while (snd_card_next(&card) == 0 && card >= 0) {
    snd_ctl_t* control = nullptr;
    // A card whose control cannot be opened is skipped; nothing has been allocated for it yet.
    if (snd_ctl_open(&control, ("hw:" + std::to_string(card)).c_str(), 0) < 0) continue;
    snd_pcm_info_t* info = nullptr;
    snd_pcm_info_malloc(&info);
    int device = -1;
    std::string found;
    // The search of this card ends at the first device that has a capture stream, or at once if
    // the info could not be allocated.
    while (info != nullptr && found.empty() && snd_ctl_pcm_next_device(control, &device) == 0 && device >= 0) {
      snd_pcm_info_set_device(info, static_cast<unsigned>(device));
      snd_pcm_info_set_subdevice(info, 0);
      snd_pcm_info_set_stream(info, SND_PCM_STREAM_CAPTURE);
      // This succeeds only when the device's subdevice 0 has a capture stream.
      if (snd_ctl_pcm_info(control, info) == 0) {
        found = "plughw:" + std::to_string(card) + "," + std::to_string(device);
      }
    }
    snd_pcm_info_free(info);
    snd_ctl_close(control);
    if (!found.empty()) return found;
  }
  return {};
}

}  // namespace

CAlsaCapture::~CAlsaCapture() {
  if (pcm_ != nullptr) snd_pcm_close(pcm_);
}

std::unique_ptr<CAlsaCapture> CAlsaCapture::Open(const std::string& device, std::string* error) {
  auto fail = [&](const std::string& step, int code) -> std::unique_ptr<CAlsaCapture> {
    if (error != nullptr) *error = device + ": " + step + ": " + snd_strerror(code);
    return nullptr;
  };
  auto capture = std::make_unique<CAlsaCapture>(Key{});
  // Non-blocking, so a device held by another program is reported instead of waited for.
  int result = snd_pcm_open(&capture->pcm_, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (result < 0) {
    // The destructor closes any non-null pcm_, so a failed open must leave it null.
    capture->pcm_ = nullptr;
    return fail("cannot open", result);
  }
  // The 1 lets ALSA resample when the hardware cannot give 44,100 Hz itself.
  result = snd_pcm_set_params(capture->pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                              kRequestedChannels, kRequestedRate, 1, kLatencyMicroseconds);
  // From here on, returning null destroys capture, and its destructor closes the device.
  if (result < 0) return fail("cannot set 16-bit stereo at 44100 Hz", result);

  snd_pcm_hw_params_t* params = nullptr;
  snd_pcm_hw_params_alloca(&params);
  unsigned rate = 0;
  unsigned channels = 0;
  // The values are read back because Read sizes its buffer by channels_ and CapturedBefore divides
  // by sampleRate_.
  if ((result = snd_pcm_hw_params_current(capture->pcm_, params)) < 0 ||
      (result = snd_pcm_hw_params_get_rate(params, &rate, nullptr)) < 0 ||
      (result = snd_pcm_hw_params_get_channels(params, &channels)) < 0) {
    return fail("cannot read the format", result);
  }
  capture->sampleRate_ = static_cast<int>(rate);
  capture->channels_ = static_cast<int>(channels);
  // Status time stamps on the monotonic clock, so a read's sound can be placed in time. A device
  // that cannot give them is stamped when it is read.
  snd_pcm_sw_params_t* software = nullptr;
  snd_pcm_sw_params_alloca(&software);
  // Any failing step leaves this false, and the steps after it are skipped.
  capture->monotonicStamps_ = snd_pcm_sw_params_current(capture->pcm_, software) == 0 &&
                              snd_pcm_sw_params_set_tstamp_mode(capture->pcm_, software, SND_PCM_TSTAMP_ENABLE) == 0 &&
                              snd_pcm_sw_params_set_tstamp_type(capture->pcm_, software,
                                                                SND_PCM_TSTAMP_TYPE_MONOTONIC) == 0 &&
                              snd_pcm_sw_params(capture->pcm_, software) == 0;
  if ((result = snd_pcm_start(capture->pcm_)) < 0) return fail("cannot start", result);
  return capture;
}

std::chrono::steady_clock::time_point CAlsaCapture::CapturedBefore(std::int64_t frames) const {
  using namespace std::chrono;
  const steady_clock::time_point now = steady_clock::now();
  steady_clock::time_point stamped = now;
  snd_pcm_sframes_t delay = 0;
  snd_pcm_status_t* status = nullptr;
  snd_pcm_status_alloca(&status);
  if (snd_pcm_status(pcm_, status) == 0) {
    // For capture, the delay is the sound the device has taken and not yet handed over.
    delay = std::max<snd_pcm_sframes_t>(snd_pcm_status_get_delay(status), 0);
    snd_htimestamp_t stamp{};
    snd_pcm_status_get_htstamp(status, &stamp);
    const steady_clock::time_point device(seconds(stamp.tv_sec) + nanoseconds(stamp.tv_nsec));
    // A stamp on another clock, or none (some plugins), is worth less than the time of the read.
    if (monotonicStamps_ && (stamp.tv_sec != 0 || stamp.tv_nsec != 0) && device <= now && now - device < seconds(1)) {
      stamped = device;
    }
  }
  // For example, 441 frames read plus 882 still held, at 44,100 Hz, gives 1323 / 44100 = 0.03 s
  // before the stamp.
  return stamped - duration_cast<steady_clock::duration>(duration<double>(static_cast<double>(frames + delay) /
                                                                          static_cast<double>(sampleRate_)));
}

bool CAlsaCapture::Read(std::vector<std::int16_t>* samples, int timeoutMs, std::chrono::steady_clock::time_point* captured) {
  if (pcm_ == nullptr || samples == nullptr) return false;
  const int waited = snd_pcm_wait(pcm_, timeoutMs);
  // An error from the wait (such as an overrun) is recovered; if recovery fails, the device has
  // failed for good.
  if (waited < 0 && snd_pcm_recover(pcm_, waited, 1) < 0) return false;
  snd_pcm_sframes_t available = snd_pcm_avail_update(pcm_);
  if (available < 0) {
    // An overrun loses sound but not the recording: start the device again.
    if (snd_pcm_recover(pcm_, static_cast<int>(available), 1) < 0) return false;
    // The read returns true with nothing appended, and captured is left as it was.
    snd_pcm_start(pcm_);
    return true;
  }
  if (available == 0) return true;
  const std::size_t old = samples->size();
  // Room for every available frame: for example, 512 stereo frames need 1,024 samples.
  samples->resize(old + static_cast<std::size_t>(available) * static_cast<std::size_t>(channels_));
  const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, samples->data() + old, static_cast<snd_pcm_uframes_t>(available));
  if (got < 0) {
    samples->resize(old);
    // In non-blocking mode, -EAGAIN means nothing was ready; the vector is back to its old size.
    if (got == -EAGAIN) return true;
    if (snd_pcm_recover(pcm_, static_cast<int>(got), 1) < 0) return false;
    snd_pcm_start(pcm_);
    return true;
  }
  // Trims the room to the frames actually read.
  samples->resize(old + static_cast<std::size_t>(got) * static_cast<std::size_t>(channels_));
  // captured is only set when at least one frame was appended.
  if (got > 0 && captured != nullptr) *captured = CapturedBefore(got);
  return true;
}

std::unique_ptr<IAudioSource> OpenAudioCaptureDevice(std::string* deviceName) {
  std::string error;
  if (auto capture = CAlsaCapture::Open("default", &error)) {
    if (deviceName != nullptr) *deviceName = "default";
    return capture;
  }
  DebugOutput("Sound capture: " + error);
  // Reached only when "default" failed; that error has already been logged.
  const std::string card = FirstCardCaptureDevice();
  if (card.empty()) return nullptr;
  if (auto capture = CAlsaCapture::Open(card, &error)) {
    if (deviceName != nullptr) *deviceName = card;
    return capture;
  }
  DebugOutput("Sound capture: " + error);
  // Both devices failed, so the caller records without sound.
  return nullptr;
}

}  // namespace orvane::platform
