// Decoder work on the caller's thread and on worker threads: chains of tasks
// in dependency order, and closing with work still queued or in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "hevc/interface/my_hevc_decoder.h"
#include "hevc/tests/callback_log.h"
#include "hevc/tests/task_support.h"

namespace wqkhevc {
namespace {

using hevc_test::CallbackLog;
using hevc_test::FunctionTask;
using hevc_test::settingsWithThreads;
using namespace std::chrono_literals;

MyHevcDecoder* openDecoder(CallbackLog& log, int threads) {
  HevcDecSettings s = settingsWithThreads(threads);
  HevcDecCallbacks c = log.callbacks();
  MyHevcDecoder* decoder = nullptr;
  EXPECT_EQ(hevc_dec_open(&decoder, &s, &c), HEVC_OK);
  return decoder;
}

// A small graph of work, as the picture stages make it: `head` hands `tail`
// back as its next task; `tail` submits two branches; the branch that
// finishes last submits `join`. Each task checks, when it runs, that what it
// depends on has finished.
class Chain {
 public:
  explicit Chain(tz7::Tz7MT& tasks)
      : head_([this] { step(0, -1); }, [this] { return &tail_; }),
        tail_([this] { step(1, 0); },
              [this, &tasks]() -> WklWorker* {
                tasks.submit(&left_);
                tasks.submit(&right_);
                return nullptr;
              }),
        left_([this] { step(2, 1); }, [this, &tasks] { return branchDone(tasks); }),
        right_([this] { step(3, 1); }, [this, &tasks] { return branchDone(tasks); }),
        join_(
            [this] {
              step(4, 2);
              step(4, 3);
            },
            [this] {
          done_.set_value();
          return nullptr;
        }) {}

  WklWorker* head() { return &head_; }
  std::future<void> done() { return done_.get_future(); }
  bool inOrder() const { return inOrder_; }
  std::set<std::thread::id> threads() {
    std::lock_guard guard(mutex_);
    return threads_;
  }

 private:
  void step(int self, int after) {
    if (after >= 0 && !finished_[after]) inOrder_ = false;
    finished_[self] = true;
    std::lock_guard guard(mutex_);
    threads_.insert(std::this_thread::get_id());
  }
  WklWorker* branchDone(tz7::Tz7MT& tasks) {
    if (--branches_ == 0) tasks.submit(&join_);
    return nullptr;
  }

  FunctionTask head_, tail_, left_, right_, join_;
  std::atomic<bool> finished_[5] = {};
  std::atomic<bool> inOrder_{true};
  std::atomic<int> branches_{2};
  std::promise<void> done_;
  std::mutex mutex_;
  std::set<std::thread::id> threads_;
};

TEST(DecoderTasks, ChainsRunInDependencyOrderOnTheCallersThreadWithoutWorkers) {
  CallbackLog log;
  MyHevcDecoder* decoder = openDecoder(log, 0);
  std::vector<std::unique_ptr<Chain>> chains;
  for (int i = 0; i < 50; ++i) {
    chains.push_back(std::make_unique<Chain>(decoder->tasks));
    decoder->tasks.submit(chains.back()->head());
  }
  EXPECT_GT(log.queuedEvents(), 0);  // without workers, queued work is announced
  EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
  for (auto& chain : chains) {
    EXPECT_EQ(chain->done().wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(chain->inOrder());
    EXPECT_EQ(chain->threads(), std::set{std::this_thread::get_id()});
  }
  EXPECT_EQ(hevc_dec_close(decoder), HEVC_OK);
  EXPECT_EQ(log.liveBlocks(), 0);
}

class WorkerThreads : public testing::TestWithParam<int> {};

TEST_P(WorkerThreads, RunChainsInDependencyOrder) {
  CallbackLog log;
  MyHevcDecoder* decoder = openDecoder(log, GetParam());
  ASSERT_EQ(decoder->threads->threadCount(), GetParam());
  std::vector<std::unique_ptr<Chain>> chains;
  std::vector<std::future<void>> done;
  for (int i = 0; i < 200; ++i) {
    chains.push_back(std::make_unique<Chain>(decoder->tasks));
    done.push_back(chains.back()->done());
    decoder->tasks.submit(chains.back()->head());
  }
  std::set<std::thread::id> used;
  for (size_t i = 0; i < chains.size(); ++i) {
    ASSERT_EQ(done[i].wait_for(20s), std::future_status::ready) << "chain " << i << " never finished";
    EXPECT_TRUE(chains[i]->inOrder());
    for (auto id : chains[i]->threads()) used.insert(id);
  }
  EXPECT_EQ(used.count(std::this_thread::get_id()), 0u);
  EXPECT_LE(used.size(), static_cast<size_t>(GetParam()));
  EXPECT_EQ(log.queuedEvents(), 0);  // queued work wakes threads instead
  EXPECT_EQ(hevc_dec_close(decoder), HEVC_OK);
  EXPECT_EQ(log.liveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkerThreads, testing::Values(1, 2, 8));

// Close with work still queued, again and again: queued tasks are run or
// dropped, none is running once close returns (so the test may destroy
// them), and everything the decoder took goes back.
class OpenCloseLoops : public testing::TestWithParam<int> {};

TEST_P(OpenCloseLoops, LeaveNothingBehindWithTasksQueued) {
  CallbackLog log;
  for (int round = 0; round < 1000; ++round) {
    MyHevcDecoder* decoder = openDecoder(log, GetParam());
    ASSERT_NE(decoder, nullptr);
    std::atomic<int> ran{0};
    std::vector<std::unique_ptr<FunctionTask>> tasks;
    for (int i = 0; i < 8; ++i) {
      tasks.push_back(std::make_unique<FunctionTask>([&ran] { ++ran; }));
      decoder->tasks.submit(tasks.back().get());
    }
    if (round % 2 == 1) hevc_dec_process(decoder, 0);
    ASSERT_EQ(hevc_dec_close(decoder), HEVC_OK);
    EXPECT_LE(ran.load(), 8);
    ASSERT_EQ(log.liveBlocks(), 0) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, OpenCloseLoops, testing::Values(0, 1, 2, 8));

// A picture in flight whose last task is still queued: close waits for the
// picture. Without worker threads nobody but the closing thread can run that
// task, so close runs it instead of waiting forever.
class PictureInFlight : public testing::TestWithParam<int> {};

TEST_P(PictureInFlight, CloseRunsTheWorkItWaitsFor) {
  CallbackLog log;
  MyHevcDecoder* decoder = openDecoder(log, GetParam());
  PictureDecContext& context = decoder->decoder->beginPicture();
  EXPECT_FALSE(context.isIdle());
  std::atomic<bool> finished{false};
  FunctionTask lastTask([&] {
    {
      std::lock_guard guard(decoder->decoder->lock());
      context.setState(kPictureDecoded);
    }
    context.onWorkerDone(nullptr);
    finished = true;
  });
  decoder->tasks.submit(&lastTask);
  auto closed = std::async(std::launch::async, [&] { return hevc_dec_close(decoder); });
  ASSERT_EQ(closed.wait_for(20s), std::future_status::ready) << "close hung";
  EXPECT_EQ(closed.get(), HEVC_OK);
  EXPECT_TRUE(finished);
  EXPECT_EQ(log.liveBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, PictureInFlight, testing::Values(0, 2));

TEST(PictureInFlight, WaitRunsQueuedWorkWithoutWorkers) {
  CallbackLog log;
  MyHevcDecoder* decoder = openDecoder(log, 0);
  PictureDecContext& context = decoder->decoder->beginPicture();
  FunctionTask lastTask([&] {
    {
      std::lock_guard guard(decoder->decoder->lock());
      context.setState(kPictureDecoded);
    }
    context.onWorkerDone(nullptr);
  });
  decoder->tasks.submit(&lastTask);
  EXPECT_EQ(hevc_dec_flush(decoder), HEVC_OK);
  auto waited = std::async(std::launch::async, [&] { return hevc_dec_wait(decoder); });
  ASSERT_EQ(waited.wait_for(20s), std::future_status::ready) << "wait hung";
  EXPECT_EQ(waited.get(), HEVC_OK);
  EXPECT_TRUE(context.isIdle());
  EXPECT_EQ(hevc_dec_wait_slot(decoder), HEVC_OK);
  EXPECT_EQ(hevc_dec_close(decoder), HEVC_OK);
}

// The work that would free the picture is gone (its task failed): nothing
// could ever finish it, so close gives up waiting instead of hanging.
TEST(PictureInFlight, CloseReturnsWhenNothingLeftCanFinishThePicture) {
  CallbackLog log;
  MyHevcDecoder* decoder = openDecoder(log, 0);
  decoder->decoder->beginPicture();
  FunctionTask failing([] { throw hevc_error_t{-897}; });
  decoder->tasks.submit(&failing);
  EXPECT_EQ(hevc_dec_process(decoder, 0), -897);
  auto closed = std::async(std::launch::async, [&] { return hevc_dec_close(decoder); });
  ASSERT_EQ(closed.wait_for(20s), std::future_status::ready) << "close hung";
  EXPECT_EQ(log.liveBlocks(), 0);
}

// Re-entering the runtime from a task's handler on a worker thread: the
// completion starts plain tasks and runs the queue itself.
TEST(DecoderTasks, PlainTasksStartedFromAWorkersHandlerFinish) {
  CallbackLog log;
  MyHevcDecoder* decoder = openDecoder(log, 2);
  std::promise<void> done;
  std::atomic<int> plain{0};
  FunctionTask second([&] { ++plain; }, [&]() -> WklWorker* {
    done.set_value();
    return nullptr;
  }, kPlainTask);
  FunctionTask first([&] { ++plain; }, [&]() -> WklWorker* {
    std::lock_guard guard(decoder->lock);
    decoder->tasks.submit(&second);
    EXPECT_EQ(hevc_dec_process(decoder, 0), HEVC_OK);
    return nullptr;
  }, kPlainTask);
  FunctionTask starter([] {}, [&]() -> WklWorker* {
    std::lock_guard guard(decoder->lock);
    decoder->tasks.submit(&first);
    return nullptr;
  });
  decoder->tasks.submit(&starter);
  auto finished = done.get_future();
  ASSERT_EQ(finished.wait_for(20s), std::future_status::ready) << "deadlocked";
  EXPECT_EQ(plain, 2);
  EXPECT_EQ(hevc_dec_close(decoder), HEVC_OK);
}

}  // namespace
}  // namespace wqkhevc
