// Reads a recording back with libavformat: what a player would find in it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace orvane::testing {

// Mean values of a decoded YUV 4:2:0 picture's planes; -1 when none was decoded.
struct PlaneMeans {
  double y = -1, u = -1, v = -1;
};

// One entry per demuxed stream, kept in the demuxer's stream index order, so a packet's
// stream_index picks its entry.
struct ProbedStream {
  std::string codec;  // "wmv2", "wmav2"
  int width = 0;
  int height = 0;
  int sampleRate = 0;
  double frameRate = 0;   // as the demuxer reports it
  // Counts every packet read for the stream, whether or not a decoder was opened for it or took
  // the packet.
  int packets = 0;
  double seconds = 0;     // from the first packet's start to the last packet's end
  PlaneMeans first;  // of the first decoded picture
  PlaneMeans last;   // of the last decoded picture
  // Sound: how long it plays as decoded, and where its first sample louder than half the full
  // scale is (-1: none), counted in decoded samples from its start.
  double decodedSeconds = 0;
  double firstLoudSecond = -1;
  float peak = 0;  // the loudest sample, full scale 1
};

struct ProbedFile {
  bool opened = false;
  std::string container;  // "asf"
  std::vector<ProbedStream> streams;

  // Returns the first stream with that codec name, or nullptr. The pointer points into streams, so
  // it is good only while this ProbedFile lives and the vector is unchanged.
  const ProbedStream* Find(const std::string& codec) const {
    for (const auto& stream : streams) {
      if (stream.codec == codec) return &stream;
    }
    return nullptr;
  }
};

// Opens the file, records each stream's reported parameters, then reads every packet once. It
// feeds each packet to that stream's decoder and tracks the packet timing. Plane means, loudness
// and decoded length come from the decoded frames, packets and seconds from the packets. On any
// open failure it returns with opened false and no streams.
inline ProbedFile ProbeMediaFile(const std::filesystem::path& file) {
  ProbedFile probed;
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) return probed;
  if (avformat_find_stream_info(context, nullptr) < 0) {
    avformat_close_input(&context);
    return probed;
  }
  probed.opened = true;
  probed.container = context->iformat->name;
  // first starts at -1, meaning no packet with a timestamp seen yet; last keeps the latest end
  // time.
  std::vector<double> first(context->nb_streams, -1), last(context->nb_streams, 0);
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* stream = context->streams[i];
    ProbedStream entry;
    entry.codec = avcodec_get_name(stream->codecpar->codec_id);
    entry.width = stream->codecpar->width;
    entry.height = stream->codecpar->height;
    entry.sampleRate = stream->codecpar->sample_rate;
    // Falls back to r_frame_rate when the average rate is unknown; a zero denominator yields 0
    // rather than a division.
    const AVRational rate = stream->avg_frame_rate.num != 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    entry.frameRate = rate.den != 0 ? av_q2d(rate) : 0;
    probed.streams.push_back(entry);
  }
  std::vector<AVCodecContext*> decoders(context->nb_streams, nullptr);
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVCodecParameters* parameters = context->streams[i]->codecpar;
    // Streams of other types keep a null decoder, so their packets are still counted and timed but
    // never decoded.
    if (parameters->codec_type != AVMEDIA_TYPE_VIDEO && parameters->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr) continue;
    decoders[i] = avcodec_alloc_context3(codec);
    // On a failed setup the context is freed and decoders[i] becomes null, which skips decoding
    // for that stream.
    if (avcodec_parameters_to_context(decoders[i], parameters) < 0 || avcodec_open2(decoders[i], codec, nullptr) < 0) {
      avcodec_free_context(&decoders[i]);
    }
  }
  // Steps rows by linesize because rows may be padded past width. For 160x120 the chroma planes
  // are read as 80x60.
  auto planeMean = [](const AVFrame* frame, int plane, int width, int height) {
    double sum = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) sum += frame->data[plane][y * frame->linesize[plane] + x];
    }
    return sum / (static_cast<double>(width) * height);
  };
  std::vector<std::int64_t> decodedSamples(context->nb_streams, 0);
  // Planar or packed float, as the WMA decoder gives it.
  auto findLoud = [&](const AVFrame* frame, ProbedStream& entry, std::int64_t decodedBefore) {
    const bool planar = frame->format == AV_SAMPLE_FMT_FLTP;
    // Other sample formats are not read, so peak stays 0 and firstLoudSecond stays -1.
    if (!planar && frame->format != AV_SAMPLE_FMT_FLT) return;
    const int channels = frame->ch_layout.nb_channels;
    for (int i = 0; i < frame->nb_samples; ++i) {
      for (int channel = 0; channel < channels; ++channel) {
        const float value = planar ? reinterpret_cast<const float*>(frame->extended_data[channel])[i]
                                   : reinterpret_cast<const float*>(frame->extended_data[0])[i * channels + channel];
        entry.peak = std::max(entry.peak, value < 0 ? -value : value);
        if (value > 0.5f || value < -0.5f) {
          // Only the first loud sample counts. Example: 22050 samples decoded before and i = 0 at
          // 22050 Hz gives 1.0 second.
          if (entry.firstLoudSecond < 0) entry.firstLoudSecond = static_cast<double>(decodedBefore + i) / entry.sampleRate;
        }
      }
    }
  };
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(context, packet) >= 0) {
    const auto index = static_cast<unsigned>(packet->stream_index);
    if (index < probed.streams.size()) {
      ProbedStream& entry = probed.streams[index];
      if (decoders[index] != nullptr && avcodec_send_packet(decoders[index], packet) >= 0) {
        // Drains every frame the decoder has ready; the loop ends when it needs another packet.
        while (avcodec_receive_frame(decoders[index], frame) >= 0) {
          if (decoders[index]->codec_type == AVMEDIA_TYPE_AUDIO) {
            // A zero sample rate would divide by zero, so such audio frames are dropped.
            if (entry.sampleRate > 0) {
              findLoud(frame, entry, decodedSamples[index]);
              decodedSamples[index] += frame->nb_samples;
              entry.decodedSeconds = static_cast<double>(decodedSamples[index]) / entry.sampleRate;
            }
            continue;
          }
          // Only planar 4:2:0 is measured; other formats leave the means at -1.
          if (frame->format != AV_PIX_FMT_YUV420P) continue;
          entry.last = {planeMean(frame, 0, frame->width, frame->height),
                        planeMean(frame, 1, frame->width / 2, frame->height / 2),
                        planeMean(frame, 2, frame->width / 2, frame->height / 2)};
          if (entry.first.y < 0) entry.first = entry.last;
        }
      }
      const double base = av_q2d(context->streams[index]->time_base);
      ++probed.streams[index].packets;
      if (packet->pts != AV_NOPTS_VALUE) {
        const double start = static_cast<double>(packet->pts) * base;
        // Takes the smallest pts, since packets need not come in timestamp order.
        if (first[index] < 0 || start < first[index]) first[index] = start;
        // Example: pts 90, duration 10 and time base 1/1000 give an end of 0.1 second.
        last[index] = std::max(last[index], start + static_cast<double>(packet->duration) * base);
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  for (auto*& decoder : decoders) avcodec_free_context(&decoder);
  for (unsigned i = 0; i < probed.streams.size(); ++i) {
    // A stream with no timestamped packet keeps seconds at 0.
    if (first[i] >= 0) probed.streams[i].seconds = last[i] - first[i];
  }
  avformat_close_input(&context);
  return probed;
}

}  // namespace orvane::testing
