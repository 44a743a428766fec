// pool.h: the threads of the module csvd._csvd, started only when a stack
// is large enough to pay for them, and asleep otherwise.
//
// Run(count, chunk, helpers, body) calls body(lo, hi) for consecutive pieces
// [lo, hi) of [0, count), at most `chunk` long, taken in turn from a shared
// counter by the calling thread and by up to `helpers` threads of the pool.
// It returns when every piece is done. The caller works from the start and
// never waits for a helper that has not taken a piece: a helper the system
// schedules late finds the counter at the end and goes back to sleep. So a
// call costs the wake-up of its helpers (a system call each) and no barrier:
// on a loaded machine, where an OpenMP team's end barrier waits for its last
// thread to be scheduled (milliseconds), the caller simply does more of the
// pieces itself.
//
// The helpers wait on a condition variable, never spinning: between calls
// they take no processor time from the caller or other code. They are
// started on the first call that asks for them, one per helper asked for, up
// to the OpenMP default less one (omp_get_max_threads(): OMP_NUM_THREADS,
// else the processors of the process's affinity mask); a call asking for
// none starts none. Several callers (Python threads with the GIL released)
// may run at once: each call is a job of its own, and a helper takes one
// job at a time. The pool lives as long as the process; in the child of a
// fork it starts afresh, since the helpers do not survive the fork.
#ifndef CSVD_PYTHON_POOL_H
#define CSVD_PYTHON_POOL_H

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace csvd_python {

using Body = std::function<void(std::ptrdiff_t, std::ptrdiff_t)>;

class Pool {
 public:
  // The helpers a call may use at most.
  static int MaxHelpers(int processors) { return std::max(processors - 1, 0); }

  static void Run(std::ptrdiff_t count, std::ptrdiff_t chunk, int helpers,
                  int processors, const Body& body) {
    const std::ptrdiff_t pieces = (count + chunk - 1) / chunk;
    helpers = int(std::min<std::ptrdiff_t>(
        std::min(helpers, MaxHelpers(processors)), pieces - 1));
    if (helpers <= 0) {
      if (count > 0) body(0, count);
      return;
    }
    auto job = std::make_shared<Job>(body, count, chunk, helpers);
    State& st = Shared();
    {
      std::lock_guard<std::mutex> lock(st.m);
      st.jobs.push_back(job);
      for (; st.threads < helpers; ++st.threads)
        std::thread(Helper, &st).detach();
    }
    for (int h = 0; h < helpers; ++h) st.wake.notify_one();
    job->Work();
    {
      std::unique_lock<std::mutex> lock(job->m);
      job->finished.wait(lock, [&] { return job->done.load() == count; });
    }
    // Seats no helper took in time: withdrawn, so that none wakes for a job
    // with nothing left.
    std::lock_guard<std::mutex> lock(st.m);
    st.jobs.erase(std::remove(st.jobs.begin(), st.jobs.end(), job),
                  st.jobs.end());
  }

 private:
  struct Job {
    Job(const Body& b, std::ptrdiff_t n, std::ptrdiff_t c, int h)
        : body(&b), count(n), chunk(c), seats(h) {}
    // Takes pieces until none is left. body is the caller's, alive until
    // done reaches count, and called only for a piece taken before that.
    void Work() {
      for (;;) {
        const std::ptrdiff_t lo = next.fetch_add(chunk);
        if (lo >= count) return;
        const std::ptrdiff_t hi = std::min(lo + chunk, count);
        (*body)(lo, hi);
        if (done.fetch_add(hi - lo) + (hi - lo) == count) {
          std::lock_guard<std::mutex> lock(m);
          finished.notify_all();
        }
      }
    }
    const Body* body;
    const std::ptrdiff_t count, chunk;
    int seats;  // helpers still wanted (guarded by State::m)
    std::atomic<std::ptrdiff_t> next{0}, done{0};
    std::mutex m;
    std::condition_variable finished;
  };

  struct State {
    std::mutex m;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> jobs;  // jobs with seats left
    int threads = 0;                        // helpers started
  };

  // The pool's state, never destroyed: helpers may still wait on it while
  // the process exits.
  static State*& Current() {
    static State* st = [] {
      pthread_atfork(nullptr, nullptr, [] { Current() = new State; });
      return new State;
    }();
    return st;
  }
  static State& Shared() { return *Current(); }

  static void Helper(State* st) {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(st->m);
        st->wake.wait(lock, [&] { return !st->jobs.empty(); });
        job = st->jobs.front();
        if (--job->seats == 0) st->jobs.pop_front();
      }
      job->Work();
    }
  }
};

}  // namespace csvd_python

#endif  // CSVD_PYTHON_POOL_H
