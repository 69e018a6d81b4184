#pragma once
// One bounded GET of the release feed: the status, the content type and at most 1 MiB of
// body. The address (and every redirect) must pass isPermittedServiceUrl.
#include <QCoroTask>

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrune {

inline constexpr std::size_t kMaxFeedBytes = std::size_t(1) << 20;

// The request did not give a whole answer: its text says why ("feed larger than 1 MiB",
// "the request timed out", the network's own message...).
class FeedReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FeedAnswer {
  int status = 0;
  std::optional<std::string> contentType;  // none when the answer has no such header
  std::string body;
};

// Any status is an answer; failures throw FeedReadError.
QCoro::Task<FeedAnswer> readFeed(std::string url, std::chrono::milliseconds timeout);

}  // namespace kestrune
