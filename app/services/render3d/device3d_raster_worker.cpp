/*
 * Renders scenes on background threads and brings the pixels back to the UI thread as coroutine
 * results. An upload or a render first waits for the shared start, then queues messages in the
 * lanes' inboxes; a lane keeps its own maps and works in order, so a render finds what was
 * uploaded before it. Answers are posted to the UI thread, where the lane's pending map matches
 * them to waiting requests by id. A generation counter lets a shutdown overtake a start still
 * under way, and the threads of killed lanes are set aside to be joined later.
 */
#include "app/services/render3d/device3d_raster_worker.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <variant>

#include "app/services/render3d/camera3d.h"
#include "app/services/render3d/environment_map.h"
#include "app/services/render3d/resample.h"
#include "app/services/render3d/software_renderer.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/ui_thread.h"

namespace kestrune::render3d {

namespace {

// The three objects are shared with the sender by pointer, not copied, so they must not change
// once sent.
struct UploadMsg {
  std::string key;
  std::shared_ptr<const RenderScene> scene;
  std::shared_ptr<const TexturePixels> screenTexture;
  std::shared_ptr<const EnvMapData> environment;
};
struct DropMsg {
  std::string key;
};
// One frame or one band of it. rowStart and rowEnd are half-open output rows; 0 to height means
// the whole frame, the only case in which ssaa is applied.
struct RenderReq {
  int id = 0;
  std::string key;
  std::array<double, 8> camera{};
  int width = 0, height = 0;
  std::optional<int> screenMaterialIndex;
  bool flatShade = false;
  double ssaa = 1, envIntensity = 1, envRotation = 0;
  int rowStart = 0, rowEnd = 0;
};
using Message = std::variant<UploadMsg, DropMsg, RenderReq>;

// The default id -1 matches no request, because ids count up from 0. An empty rgba means no
// pixels, whatever the reason.
struct RenderResp {
  int id = -1;
  std::optional<std::vector<std::uint8_t>> rgba;
  std::optional<std::array<int, 3>> silhouette;
};

// The lane's inbox: handled strictly in arrival order.
struct Inbox {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Message> messages;
  bool stop = false;

  void send(Message m) {
    {
      std::lock_guard lock(mutex);
      messages.push_back(std::move(m));
    }
    // Notified after the lock is released, so the woken lane does not run straight into a held
    // mutex.
    wake.notify_one();
  }
};

}  // namespace

Camera3D cameraFromNumbers(const std::array<double, 8>& c) {
  Camera3D cam;
  cam.target = {c[0], c[1], c[2]};
  cam.distance = c[3];
  cam.yaw = c[4];
  cam.pitch = c[5];
  cam.roll = c[6];
  cam.fovDegrees = c[7];
  return cam;
}

// The UI thread's side of one background thread. The thread shares the inbox but holds only a weak
// pointer to the lane, locked in the callback posted to the UI thread; so pending needs no mutex,
// and an answer to a destroyed lane is dropped.
struct Device3DRasterWorker::Lane {
  std::shared_ptr<Inbox> inbox;     // the lane's queue, kept for stopping it
  std::shared_ptr<Inbox> sendPort;  // set once the lane announced itself; none once killed
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
  int nextId = 0;
  std::map<int, toolkit::Completer<RenderResp>> pending;

  ~Lane() {
    // A thread taken over by retire is no longer joinable. One that was not, as when the pool goes
    // away during a start, is detached, because destroying a joinable std::thread terminates the
    // process.
    if (thread.joinable()) thread.detach();
  }

  void answer(RenderResp resp) {
    auto it = pending.find(resp.id);
    if (it == pending.end()) return;
    // Copied out and erased before completing, so that a caller resumed by the completion finds
    // the request already gone.
    auto done = it->second;
    pending.erase(it);
    done.complete(std::move(resp));
  }

  QCoro::Task<RenderResp> request(RenderReq req) {
    // A killed lane answers at once with no pixels; otherwise the caller would wait for an answer
    // that never comes.
    if (!sendPort) co_return RenderResp{};
    req.id = nextId++;
    toolkit::Completer<RenderResp> done("render3d lane request");
    // Registered before the message is sent, so the answer has an entry to find.
    pending.emplace(req.id, done);
    sendPort->send(std::move(req));
    QCoro::Task<RenderResp> wait = done.future();
    RenderResp resp = co_await std::move(wait);
    co_return resp;
  }

  // Stops the lane after the message it is handling; every waiting request is answered
  // with no pixels and later answers are dropped.
  void kill() {
    {
      std::lock_guard lock(inbox->mutex);
      inbox->stop = true;
      inbox->messages.clear();
    }
    inbox->wake.notify_all();
    sendPort.reset();
    // Moved out first: completing may resume callers, and they must not alter the map being
    // walked.
    auto waiting = std::move(pending);
    pending.clear();
    for (auto& [id, done] : waiting) done.complete(RenderResp{});
  }
};

namespace {

// Runs on the lane's thread. A band returns its rows without a silhouette, since that needs the
// joined frame, which render scans; a whole frame is rendered at ssaa times its size, scaled down
// and scanned here.
RenderResp handle(const RenderReq& req, std::map<std::string, std::shared_ptr<const RenderScene>>& scenes,
                  std::map<std::string, std::shared_ptr<const TexturePixels>>& textures,
                  std::map<std::string, std::shared_ptr<const EnvMapData>>& environments) {
  RenderResp resp;
  resp.id = req.id;
  auto scene = scenes.find(req.key);
  if (scene == scenes.end() || !scene->second) return resp;
  const TexturePixels* screen = textures[req.key].get();
  EnvironmentMap env = environmentFor(environments[req.key], req.envIntensity, req.envRotation);
  const Camera3D camera = cameraFromNumbers(req.camera);
  if (req.rowStart != 0 || req.rowEnd != req.height) {
    auto band = SoftwareRenderer::rasterize(camera, env, req.flatShade, req.height, *scene->second,
                                            req.screenMaterialIndex, screen, req.width, req.rowStart, req.rowEnd);
    if (!band.empty()) resp.rgba = std::move(band);
    return resp;
  }
  // A 200 x 100 request with ssaa 1.5 is rendered at 300 x 150 and scaled back to 200 x 100; with
  // ssaa 1 the sizes agree and the scaling is skipped.
  const int w = static_cast<int>(std::lround(req.width * req.ssaa));
  const int h = static_cast<int>(std::lround(req.height * req.ssaa));
  if (w <= 0 || h <= 0) return resp;
  auto frame = SoftwareRenderer::rasterize(camera, env, req.flatShade, h, *scene->second, req.screenMaterialIndex,
                                           screen, w, 0, h);
  if (frame.empty()) return resp;
  if (w != req.width || h != req.height) frame = downsampleRgba(std::move(frame), w, h, req.width, req.height);
  resp.silhouette = scanSilhouette(frame, req.width, req.height);
  resp.rgba = std::move(frame);
  return resp;
}

void workerMain(std::shared_ptr<Inbox> inbox, toolkit::Completer<void> ready,
                std::weak_ptr<Device3DRasterWorker::Lane> lane, std::shared_ptr<std::atomic<bool>> ended) {
  // Declared before the maps and so destroyed after them: the flag goes up on every way out, once
  // the scenes are let go, and a join after it hardly waits.
  struct MarkEnded {
    std::atomic<bool>& flag;
    ~MarkEnded() { flag.store(true, std::memory_order_release); }
  } markEnded{*ended};
  std::map<std::string, std::shared_ptr<const RenderScene>> scenes;
  std::map<std::string, std::shared_ptr<const TexturePixels>> textures;
  std::map<std::string, std::shared_ptr<const EnvMapData>> environments;
  ready.complete();
  for (;;) {
    Message message;
    {
      // The lock covers only the taking of a message. Frames are rendered without it, so the UI
      // thread can go on queueing meanwhile.
      std::unique_lock lock(inbox->mutex);
      inbox->wake.wait(lock, [&] { return inbox->stop || !inbox->messages.empty(); });
      if (inbox->stop) return;
      message = std::move(inbox->messages.front());
      inbox->messages.pop_front();
    }
    if (auto* up = std::get_if<UploadMsg>(&message)) {
      scenes[up->key] = up->scene;
      textures[up->key] = up->screenTexture;
      environments[up->key] = up->environment;
    } else if (auto* drop = std::get_if<DropMsg>(&message)) {
      scenes.erase(drop->key);
      textures.erase(drop->key);
      environments.erase(drop->key);
    } else {
      const auto& req = std::get<RenderReq>(message);
      RenderResp resp;
      resp.id = req.id;
      try {
        resp = handle(req, scenes, textures, environments);
      } catch (...) {
        resp = RenderResp{};
        resp.id = req.id;  // a failed request still answers, with no pixels
      }
      toolkit::postToUiThread([lane, resp = std::move(resp)]() mutable {
        if (auto l = lane.lock()) l->answer(std::move(resp));
      });
    }
  }
}

}  // namespace

Device3DRasterWorker::Device3DRasterWorker(std::function<unsigned()> logicalProcessors)
    : logicalProcessors_(std::move(logicalProcessors)) {}

Device3DRasterWorker::~Device3DRasterWorker() {
  *alive_ = false;
  shutdown();
  // Waits for a killed lane to finish the message it is on, since it looks at the stop flag only
  // between messages.
  for (auto& [thread, ended] : stopped_) {
    if (thread.joinable()) thread.join();
  }
}

Device3DRasterWorker& Device3DRasterWorker::instance() {
  // Never destroyed: lanes may still be finishing a frame when the process ends.
  static auto* pool = new Device3DRasterWorker();
  return *pool;
}

int Device3DRasterWorker::laneCountFor(unsigned logicalProcessors) {
  // Widened to a signed type before subtracting: 0 processors gives -1 and so 1 lane, where
  // unsigned arithmetic would wrap round and give 4.
  return static_cast<int>(std::clamp<long long>(static_cast<long long>(logicalProcessors) - 1, 1, 4));
}

std::vector<std::pair<int, int>> Device3DRasterWorker::bandRows(int height, int laneCount) {
  std::vector<std::pair<int, int>> out;
  if (height <= 0) return out;
  // std::clamp needs its low bound not above its high one, hence the inner max. 100 rows on 4
  // lanes: 100 / 48 = 2 bands, rows 0 to 50 and 50 to 100.
  const int count = std::clamp(height / 48, 1, std::max(laneCount, 1));
  for (int i = 0; i < count; ++i) {
    // A band's end and the next one's start come from the same formula, so no row is repeated or
    // left out. The 64-bit product cannot overflow.
    out.emplace_back(static_cast<int>(static_cast<long long>(height) * i / count),
                     static_cast<int>(static_cast<long long>(height) * (i + 1) / count));
  }
  return out;
}

int Device3DRasterWorker::laneCount() const { return lanes_ ? static_cast<int>(lanes_->size()) : 0; }

QCoro::Task<bool> Device3DRasterWorker::spawn() {
  // Taken before the first wait, because shutdown may raise generation_ while the lanes start.
  const std::uint64_t generation = generation_;
  const int n = laneCountFor(logicalProcessors_());
  auto lanes = std::make_shared<std::vector<std::shared_ptr<Lane>>>();
  std::vector<toolkit::Completer<void>> readies;
  for (int i = 0; i < n; ++i) {
    auto lane = std::make_shared<Lane>();
    lane->inbox = std::make_shared<Inbox>();
    toolkit::Completer<void> ready("render3d lane start");
    lane->thread = std::thread(workerMain, lane->inbox, ready, std::weak_ptr<Lane>(lane), lane->ended);
    readies.push_back(ready);
    lanes->push_back(std::move(lane));
  }
  // A handle of its own on the flag: after the waits the pool may be gone, so this is read before
  // any member. In that case the lanes are only killed, as retire would need the pool.
  std::shared_ptr<bool> alive = alive_;
  for (int i = 0; i < n; ++i) {
    QCoro::Task<void> wait = readies[static_cast<std::size_t>(i)].future();
    co_await std::move(wait);
    (*lanes)[static_cast<std::size_t>(i)]->sendPort = (*lanes)[static_cast<std::size_t>(i)]->inbox;
  }
  if (!*alive) {
    for (auto& lane : *lanes) lane->kill();
    co_return false;
  }
  // A shutdown came during the start, so the new lanes are stopped again. spawning_ is left alone,
  // since it may already hold a newer start.
  if (generation_ != generation) {
    for (auto& lane : *lanes) {
      lane->kill();
      retire(*lane);
    }
    co_return false;
  }
  lanes_ = lanes;
  spawning_ = {};
  co_return true;
}

QCoro::Task<bool> Device3DRasterWorker::ensureSpawned() {
  if (lanes_) co_return true;
  if (!spawning_.valid()) {
    ++spawnSerial_;
    spawning_ = toolkit::SharedFuture<bool>::start(spawn());
  }
  const toolkit::SharedFuture<bool> start = spawning_;
  // Tells this start from a later one. Of several callers waiting on a failed start, the first
  // clears spawning_ and a new start may follow, which the others must not clear.
  const std::uint64_t serial = spawnSerial_;
  try {
    QCoro::Task<bool> wait = start.get();
    co_await std::move(wait);
  } catch (...) {
    // A failed start is not kept: the next call tries again.
    if (spawnSerial_ == serial) spawning_ = {};
    throw;
  }
  // Read afresh after the wait, because a shutdown may have come in between.
  co_return lanes_ != nullptr;
}

QCoro::Task<void> Device3DRasterWorker::ensureUploaded(std::string key, std::string signature,
                                                       std::shared_ptr<const RenderScene> scene,
                                                       std::shared_ptr<const TexturePixels> screenTexture,
                                                       std::shared_ptr<const EnvMapData> environment) {
  QCoro::Task<bool> start = ensureSpawned();
  co_await std::move(start);
  if (!lanes_) co_return;
  auto it = uploaded_.find(key);
  if (it != uploaded_.end() && it->second == signature) co_return;
  // There is no wait between this record and the sends, so no other call on the UI thread sees one
  // without the other.
  uploaded_[key] = signature;
  for (auto& lane : *lanes_) {
    if (lane->sendPort) lane->sendPort->send(UploadMsg{key, scene, screenTexture, environment});
  }
}

QCoro::Task<Device3DRenderResult> Device3DRasterWorker::render(std::string key, std::array<double, 8> camera,
                                                               int width, int height, bool flatShade,
                                                               std::optional<int> screenMaterialIndex,
                                                               double envIntensity, double envRotation, double ssaa) {
  QCoro::Task<bool> start = ensureSpawned();
  const bool running = co_await std::move(start);
  if (!running || !lanes_ || width <= 0 || height <= 0) co_return Device3DRenderResult{};
  // Keeps the lanes alive across the waits below, even when a shutdown lets go of lanes_.
  const auto lanes = lanes_;
  RenderReq base;
  base.key = key;
  base.camera = camera;
  base.width = width;
  base.height = height;
  base.screenMaterialIndex = screenMaterialIndex;
  base.flatShade = flatShade;
  base.ssaa = ssaa;
  base.envIntensity = envIntensity;
  base.envRotation = envRotation;
  // Only frames with ssaa 1 are split. A low frame or a single lane gives one band, which goes
  // whole to the first lane.
  const auto bands = ssaa == 1 ? bandRows(height, static_cast<int>(lanes->size())) : std::vector<std::pair<int, int>>{};
  if (bands.size() < 2) {
    base.rowStart = 0;
    base.rowEnd = height;
    QCoro::Task<RenderResp> wait = lanes->front()->request(base);
    RenderResp resp = co_await std::move(wait);
    co_return Device3DRenderResult{std::move(resp.rgba), resp.silhouette};
  }
  // QCoro tasks start running when they are created, so every band is queued before the first wait
  // and the lanes work side by side. Answers are gathered in band order, whichever lane ends
  // first.
  std::vector<QCoro::Task<RenderResp>> waits;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    RenderReq req = base;
    req.rowStart = bands[i].first;
    req.rowEnd = bands[i].second;
    waits.push_back((*lanes)[i]->request(std::move(req)));
  }
  std::vector<RenderResp> answers;
  for (auto& wait : waits) answers.push_back(co_await std::move(wait));
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> frame(rowBytes * height);
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const auto& rgba = answers[i].rgba;
    const std::size_t want = rowBytes * (bands[i].second - bands[i].first);
    // One missing band fails the whole frame instead of leaving blank rows in it.
    if (!rgba || rgba->size() != want) co_return Device3DRenderResult{};
    // At width 40 a row takes 160 bytes, so a band that starts at row 50 lands at byte 8000.
    std::memcpy(frame.data() + rowBytes * bands[i].first, rgba->data(), want);
  }
  Device3DRenderResult result;
  result.silhouette = scanSilhouette(frame, width, height);
  result.rgba = std::move(frame);
  co_return result;
}

void Device3DRasterWorker::drop(const std::string& key) {
  uploaded_.erase(key);
  if (uploaded_.empty()) {
    shutdown();
    return;
  }
  if (!lanes_) return;
  for (auto& lane : *lanes_) {
    if (lane->sendPort) lane->sendPort->send(DropMsg{key});
  }
}

// Takes over the lane's thread without waiting for a frame still being rendered. Threads whose
// flag is up are joined first, which keeps the list from growing with every shutdown.
void Device3DRasterWorker::retire(Lane& lane) {
  std::erase_if(stopped_, [](auto& entry) {
    // Pairs with the release store in MarkEnded.
    if (!entry.second->load(std::memory_order_acquire)) return false;
    if (entry.first.joinable()) entry.first.join();  // already past its last instruction of work
    return true;
  });
  stopped_.emplace_back(std::move(lane.thread), lane.ended);
}

void Device3DRasterWorker::shutdown() {
  if (!lanes_ && !spawning_.valid() && uploaded_.empty()) return;
  // Raised even when no lanes stand yet, so that a start still waiting finds its generation out of
  // date and stops its own lanes.
  ++generation_;
  // The members are emptied before any lane is killed, because kill completes waiting requests and
  // a resumed caller must find the pool already shut down.
  auto old = std::move(lanes_);
  lanes_.reset();
  spawning_ = {};
  uploaded_.clear();
  if (!old) return;
  for (auto& lane : *old) {
    lane->kill();
    retire(*lane);
  }
}

}  // namespace kestrune::render3d
