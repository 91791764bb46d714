/*
 * Stores an adapter around a counter and its cleanup function as a thread's key value, and checks
 * that the cleanup has run once by the time the thread is joined.
 */
#include "qel/TSS_Adapter.h"

#include <pthread.h>

#include <thread>

#include <gtest/gtest.h>

namespace {

void count_cleanup(void *object) {
  ++*static_cast<int *>(object);
}

TEST(TSS_Adapter, AKeyDestructorRunsTheCleanupOnce) {
  pthread_key_t key;
  ASSERT_EQ(0, pthread_key_create(&key, QEL_TSS_C_cleanup));
  int cleaned = 0;
  std::thread([&] {
    pthread_setspecific(key, new QEL_TSS_Adapter(&cleaned, count_cleanup));
  }).join();
  EXPECT_EQ(1, cleaned);
  EXPECT_EQ(0, pthread_key_delete(key));
  // Pthreads never calls a key destructor for a null value, so that case is called directly.
  QEL_TSS_C_cleanup(nullptr);
}

} // namespace
