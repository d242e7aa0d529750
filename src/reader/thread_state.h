// Mutable state of a reader module that each thread of a read keeps on its
// own: the process-wide object that the one-thread read uses (as the rest of
// the reader's state), and on each worker thread of a read on several
// threads an object of that worker's own, made and dropped by
// StepWorkerStates.
#pragma once

#include <cstddef>

// This thread's own states, by module index; null: the process-wide one.
// Pointers only: the library may be loaded into a process with little
// static thread-local room left.
inline constexpr size_t kStepThreadStates = 16;
inline thread_local void* stepThreadStates[kStepThreadStates] __attribute__((tls_model("initial-exec"))) = {};

class StepThreadStateBase {
 public:
  StepThreadStateBase(const StepThreadStateBase&) = delete;
  StepThreadStateBase& operator=(const StepThreadStateBase&) = delete;

 protected:
  StepThreadStateBase();
  ~StepThreadStateBase() = default;
  virtual void* Make() const = 0;
  virtual void Drop(void* state) const = 0;

  size_t index_;

 private:
  friend class StepWorkerStates;
  StepThreadStateBase* next_;
};

template <class T>
class StepThreadState final : public StepThreadStateBase {
 public:
  StepThreadState() = default;
  T& Get() {
    void* own = stepThreadStates[index_];
    return own ? *static_cast<T*>(own) : main_;
  }
  T* operator->() { return &Get(); }
  T& operator*() { return Get(); }

 private:
  void* Make() const override { return new T(); }
  void Drop(void* state) const override { delete static_cast<T*>(state); }
  T main_{};
};

// Gives the calling thread states of its own for every module while it
// lives (a worker thread of a read).
class StepWorkerStates {
 public:
  StepWorkerStates();
  ~StepWorkerStates();
  StepWorkerStates(const StepWorkerStates&) = delete;
  StepWorkerStates& operator=(const StepWorkerStates&) = delete;
};
