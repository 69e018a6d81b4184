/*
 * Encodes data into a module matrix with libqrencode and remembers the results, failures included,
 * in one process-wide memo. A lookup and a later store each take the memo's mutex, while the
 * encoding between them runs without it. The map finds results and the queue remembers their order
 * of arrival, so both must always hold the same keys.
 */
#include "app/generators/code/qr_matrix.h"

#include <qrencode.h>

#include <cerrno>
#include <deque>
#include <map>
#include <mutex>

namespace kestrune {

namespace {

struct Memo {
  std::mutex mutex;
  std::map<std::string, QrEncodeResult> results;
  std::deque<std::string> order;  // insertion order
};

// A function-local static is built once, on first use, even when several threads arrive together.
Memo& memo() {
  static Memo m;
  return m;
}

QRecLevel levelOf(QrEcc ecc) {
  switch (ecc) {
    case QrEcc::l: return QR_ECLEVEL_L;
    case QrEcc::m: return QR_ECLEVEL_M;
    case QrEcc::q: return QR_ECLEVEL_Q;
    case QrEcc::h: return QR_ECLEVEL_H;
  }
  return QR_ECLEVEL_M;
}

QrEncodeResult encodeNow(const std::string& data, QrEcc ecc) {
  // The library reports why it failed through errno, so a stale value must be cleared first.
  errno = 0;
  QRcode* code = QRcode_encodeData(static_cast<int>(data.size()), reinterpret_cast<const unsigned char*>(data.data()),
                                   0, levelOf(ecc));
  if (!code) return QrEncodeError{errno == ERANGE ? QrEncodeFailure::tooLong : QrEncodeFailure::malformed};
  QrMatrix matrix;
  matrix.size = code->width;
  matrix.modules.resize(static_cast<std::size_t>(code->width) * code->width);
  // Only the lowest bit of each libqrencode byte tells dark from light; the others describe the
  // module's role.
  for (std::size_t i = 0; i < matrix.modules.size(); ++i) matrix.modules[i] = (code->data[i] & 1) != 0;
  QRcode_free(code);
  return QrEncodeOk{std::move(matrix)};
}

}  // namespace

bool QrMatrix::isInFinder(int row, int column) const {
  for (const auto& [r, c] : finderOrigins())
    if (r <= row && row < r + 7 && c <= column && column < c + 7) return true;
  return false;
}

QrEncodeResult encodeQr(const std::string& data, QrEcc ecc) {
  if (data.empty()) return QrEncodeError{QrEncodeFailure::empty};
  // No version holds more; such a key is never memoised, so huge texts cannot pile up.
  if (data.size() > kQrMaxDataBytes) return QrEncodeError{QrEncodeFailure::tooLong};
  const std::string key = std::to_string(static_cast<int>(ecc)) + ":" + data;
  Memo& m = memo();
  {
    std::lock_guard lock(m.mutex);
    if (const auto it = m.results.find(key); it != m.results.end()) return it->second;
  }
  // A slow encoding does not hold up other threads here, at the price that two may encode the same
  // data at once.
  QrEncodeResult result = encodeNow(data, ecc);
  std::lock_guard lock(m.mutex);
  if (m.results.count(key)) return m.results.at(key);  // another thread stored it meanwhile
  // Makes room before storing, so the memo never exceeds its limit. The map entry goes first
  // because its key is read from the queue's front.
  while (m.order.size() >= kQrMemoEntries) {
    m.results.erase(m.order.front());
    m.order.pop_front();
  }
  m.results.emplace(key, result);
  m.order.push_back(key);
  return result;
}

std::vector<std::string> qrMemoKeysForTesting() {
  Memo& m = memo();
  std::lock_guard lock(m.mutex);
  return {m.order.begin(), m.order.end()};
}

}  // namespace kestrune
