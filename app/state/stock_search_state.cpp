/*
 * Runs paged stock photo searches and publishes their progress as state. A first page or a further
 * page marks itself as loading at once, then a detached coroutine asks the client and applies the
 * answer later. Since the notifier may be gone or searching for something else by then, the
 * coroutine checks the alive flag first and then compares provider and query with the current
 * state. Switching provider and seeding both go through the ordinary submit path.
 */
#include "app/state/stock_search_state.h"

#include "app/core/ascii_trim.h"
#include "app/online/account/parse_client.h"
#include "app/online/stock/stock_provider_registry.h"
#include "toolkit/async/detach.h"

namespace kestrune {

// An absent change keeps the old value, so an empty error cannot mean "remove it"; clearError
// exists for that and is applied last.
StockSearchState StockSearchState::copyWith(const Changes& c) const {
  StockSearchState next = *this;
  if (c.query) next.query = *c.query;
  if (c.photos) next.photos = *c.photos;
  if (c.page) next.page = *c.page;
  if (c.hasMore) next.hasMore = *c.hasMore;
  if (c.isLoading) next.isLoading = *c.isLoading;
  if (c.isLoadingMore) next.isLoadingMore = *c.isLoadingMore;
  if (c.error) next.error = c.error;
  if (c.clearError) next.error.reset();
  return next;
}

std::string stockSearchMessageFor(const std::exception_ptr& error) {
  try {
    // Rethrowing is the way to reach the exception's type. A null pointer must not be rethrown, so
    // it skips to the general message at the end.
    if (error) std::rethrow_exception(error);
  } catch (const ParseException& e) {
    if (e.code() == 8001) return e.error().empty() ? "Too many searches. Please wait a moment." : e.error();
    if (e.code() == 6007) return "Stock service is unavailable right now. Try again.";
    // Tested before the exception's own text is used, so a timeout with status 0 shows the network
    // message and not "Request timed out".
    if (e.status() == 0) return "Network error. Check your connection and try again.";
    return e.error().empty() ? "Search failed. Try again." : e.error();
  } catch (...) {
  }
  return "Search failed. Try again.";
}

StockSearchNotifier::StockSearchNotifier(toolkit::Ref& ref)
    : StateNotifier(StockSearchState{}), container_(&ref.container()) {}

// Running coroutines share this flag and outlive the notifier, so it is how they learn that their
// self pointer is dead.
StockSearchNotifier::~StockSearchNotifier() { *alive_ = false; }

StockSearchState StockSearchNotifier::initialWith(StockProvider provider, std::string query) const {
  StockSearchState s;
  s.provider = provider;
  s.query = std::move(query);
  return s;
}

void StockSearchNotifier::submit(const std::string& query) {
  const std::string text = trimmedAscii(query);
  if (text.empty()) {
    setState(initialWith(state().provider));
    return;
  }
  // The empty photo list is a given value and clears the old photos; leaving it out would keep
  // them on show.
  setState(state().copyWith(
      {.query = text, .photos = std::vector<StockPhoto>{}, .page = 0, .hasMore = false, .isLoading = true, .clearError = true}));
  const StockProvider provider = state().provider;
  // The lambda captures nothing and takes all it needs as parameters. Those are copied into the
  // coroutine frame, while captures would die with the lambda when submit returns.
  auto run = [](StockSearchNotifier* self, std::shared_ptr<bool> alive, std::shared_ptr<StockApiClient> client,
                StockProvider provider, std::string text) -> QCoro::Task<void> {
    std::optional<StockSearchResult> result;
    std::exception_ptr failure;
    try {
      auto searching = client->search(provider, text, 1);
      result = co_await std::move(searching);
    } catch (...) {
      failure = std::current_exception();
    }
    // Must come before any use of self, which may have been destroyed during the wait.
    if (!*alive) co_return;
    const StockSearchState& now = self->state();
    // An answer to a search the user has since replaced is dropped, also when it failed.
    if (now.provider != provider || now.query != text) co_return;
    if (result) {
      self->setState(now.copyWith(
          {.photos = std::move(result->photos), .page = result->page, .hasMore = result->hasMore, .isLoading = false}));
    } else {
      self->setState(now.copyWith({.isLoading = false, .error = stockSearchMessageFor(failure)}));
    }
  };
  toolkit::detach(run(this, alive_, container_->read(stockApiClientProvider), provider, text), "stock search");
}

void StockSearchNotifier::loadMore() {
  const StockSearchState& s = state();
  // Allows one further page at a time, and none before the first page has reported that more
  // exist.
  if (s.isLoading || s.isLoadingMore || !s.hasMore || s.query.empty()) return;
  setState(s.copyWith({.isLoadingMore = true}));
  auto run = [](StockSearchNotifier* self, std::shared_ptr<bool> alive, std::shared_ptr<StockApiClient> client,
                StockProvider provider, std::string query, int page) -> QCoro::Task<void> {
    std::optional<StockSearchResult> result;
    try {
      // With page 1 loaded this asks for page 2. The stored page moves on only with a successful
      // answer, so a retry asks for the same page.
      auto searching = client->search(provider, query, page + 1);
      result = co_await std::move(searching);
    } catch (...) {
    }
    if (!*alive) co_return;
    const StockSearchState& now = self->state();
    if (now.provider != provider || now.query != query) co_return;
    if (!result) {
      // Nothing shown and hasMore kept: the next scroll tries again.
      self->setState(now.copyWith({.isLoadingMore = false}));
      co_return;
    }
    // Appends to a copy of the current photos, since the published state is const and is replaced
    // as a whole.
    std::vector<StockPhoto> photos = now.photos;
    photos.insert(photos.end(), result->photos.begin(), result->photos.end());
    self->setState(now.copyWith(
        {.photos = std::move(photos), .page = result->page, .hasMore = result->hasMore, .isLoadingMore = false}));
  };
  toolkit::detach(run(this, alive_, container_->read(stockApiClientProvider), s.provider, s.query, s.page),
                  "stock search page");
}

void StockSearchNotifier::setProvider(StockProvider provider) {
  if (provider == state().provider) return;
  // Copied because the next line replaces the state that holds it.
  const std::string query = state().query;
  setState(initialWith(provider, query));
  if (!query.empty()) submit(query);
}

// The query becomes empty, so an answer still on its way no longer matches and is dropped.
void StockSearchNotifier::clear() { setState(initialWith(state().provider)); }

void StockSearchNotifier::seedQuery(const std::string& query) {
  if (seeded_ || !state().query.empty()) return;
  if (state().isLoading) return;
  // Set only when the seed really runs; a call refused above leaves the seed available for later.
  // Clearing the search does not reset it.
  seeded_ = true;
  submit(query);
}

}  // namespace kestrune
