#include "imagelib/zlib_codec.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imagelib/errors.h"

namespace orvo {
namespace {

// Deflate and inflate states are kept and reset between streams: level 9 needs about 256 KiB
// of state, and allocating and releasing it for every image costs more than a small image
// takes to deflate. A reset stream gives exactly the bytes of a fresh one.
class DeflateState {
 public:
  DeflateState() { m_ready = deflateInit2(&m_stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~DeflateState() {
    if (m_ready) deflateEnd(&m_stream);
  }
  z_stream* Fresh() {
    if (!m_ready || deflateReset(&m_stream) != Z_OK) throw CompressionError();
    return &m_stream;
  }

 private:
  z_stream m_stream{};
  bool m_ready = false;
};

class InflateState {
 public:
  InflateState() { m_ready = inflateInit(&m_stream) == Z_OK; }
  ~InflateState() {
    if (m_ready) inflateEnd(&m_stream);
  }
  z_stream* Fresh() {
    if (!m_ready || inflateReset(&m_stream) != Z_OK) throw DecompressionError();
    return &m_stream;
  }

 private:
  z_stream m_stream{};
  bool m_ready = false;
};

// The idle states, shared by all threads: a thread takes one for a stream and gives it back,
// so there are as many states as streams ever ran at once. (States kept per thread would be
// released by the thread's exit, which the Windows thread library runs after the thread's
// storage is gone.)
template <class State>
class StatePool {
 public:
  // A state lent for one stream, given back when the loan ends.
  class Loan {
   public:
    explicit Loan(StatePool& pool) : m_pool(pool), m_state(pool.Take()) {}
    ~Loan() { m_pool.Give(std::move(m_state)); }
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    State& operator*() { return *m_state; }

   private:
    StatePool& m_pool;
    std::unique_ptr<State> m_state;
  };

 private:
  std::unique_ptr<State> Take() {
    {
      const std::lock_guard lock(m_mutex);
      if (!m_idle.empty()) {
        std::unique_ptr<State> state = std::move(m_idle.back());
        m_idle.pop_back();
        return state;
      }
    }
    return std::make_unique<State>();
  }
  void Give(std::unique_ptr<State> state) {
    const std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(state));
  }

  std::mutex m_mutex;
  std::vector<std::unique_ptr<State>> m_idle;
};

StatePool<DeflateState>& DeflateStates() {
  static StatePool<DeflateState> pool;
  return pool;
}

StatePool<InflateState>& InflateStates() {
  static StatePool<InflateState> pool;
  return pool;
}

// Inflated bytes are counted through a buffer of this size.
constexpr int64_t kCountingBuffer = 64 * 1024;

[[noreturn]] void ThrowInflateError(const z_stream* stream) {
  throw DecompressionError(std::string("zlib: ") + (stream->msg != nullptr ? stream->msg : "not a zlib stream"));
}

}  // namespace

std::vector<uint8_t> DeflateLevel9(std::span<const uint8_t> data) {
  if (data.size() > UINT_MAX) throw CompressionError();
  StatePool<DeflateState>::Loan state(DeflateStates());
  z_stream* stream = (*state).Fresh();
  std::vector<uint8_t> out(deflateBound(stream, static_cast<uLong>(data.size())));
  stream->next_in = const_cast<Bytef*>(data.data());
  stream->avail_in = static_cast<uInt>(data.size());
  stream->next_out = out.data();
  stream->avail_out = static_cast<uInt>(out.size());
  const int result = deflate(stream, Z_FINISH);
  if (result != Z_STREAM_END) throw CompressionError();
  out.resize(stream->total_out);
  return out;
}

size_t InflateInto(std::span<const uint8_t> input, std::span<uint8_t> out) {
  StatePool<InflateState>::Loan state(InflateStates());
  z_stream* stream = (*state).Fresh();
  stream->next_in = const_cast<Bytef*>(input.data());
  stream->avail_in = static_cast<uInt>(std::min<size_t>(input.size(), UINT_MAX));
  stream->next_out = out.data();
  stream->avail_out = static_cast<uInt>(std::min<size_t>(out.size(), UINT_MAX));
  while (stream->avail_out > 0) {
    const int result = inflate(stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) break;
    if (result == Z_BUF_ERROR && stream->avail_in == 0) throw DecompressionError("zlib: the stream ends early");
    if (result != Z_OK) ThrowInflateError(stream);
  }
  return stream->total_out;
}

int64_t InflatedSize(const StreamPieces& pieces, int64_t limit) {
  StatePool<InflateState>::Loan state(InflateStates());
  z_stream* stream = (*state).Fresh();
  std::vector<uint8_t> out(static_cast<size_t>(std::clamp<int64_t>(limit, 1, kCountingBuffer)));
  // A reset stream keeps the input of its last use: none is there yet.
  stream->next_in = nullptr;
  stream->avail_in = 0;
  std::span<const uint8_t> piece;
  bool ended = false;
  int64_t produced = 0;
  while (produced < limit) {
    // The stream is fed piece by piece, so inflating never needs the whole of it at once.
    if (stream->avail_in == 0 && !ended) {
      piece = pieces();
      ended = piece.empty();
      piece = piece.first(std::min<size_t>(piece.size(), UINT_MAX));
      stream->next_in = const_cast<Bytef*>(piece.data());
      stream->avail_in = static_cast<uInt>(piece.size());
    }
    const size_t room = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(out.size()), limit - produced));
    stream->next_out = out.data();
    stream->avail_out = static_cast<uInt>(room);
    const int result = inflate(stream, Z_NO_FLUSH);
    produced += static_cast<int64_t>(room - stream->avail_out);
    if (result == Z_STREAM_END) break;
    if (result == Z_BUF_ERROR && stream->avail_in == 0) {
      if (ended) throw DecompressionError("zlib: the stream ends early");
      continue;
    }
    if (result != Z_OK) ThrowInflateError(stream);
  }
  return produced;
}

int64_t InflatedSize(std::span<const uint8_t> stream, int64_t limit) {
  bool given = false;
  return InflatedSize(
      [&]() -> std::span<const uint8_t> {
        if (given) return {};
        given = true;
        return stream;
      },
      limit);
}

}  // namespace orvo
