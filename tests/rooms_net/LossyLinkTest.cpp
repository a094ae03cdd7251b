// The reliable paths against real loss: clients reach the server through a proxy that drops 10 % of
// the datagrams each way and delays the rest by 80 ms (plus a little seeded jitter).
#include <gtest/gtest.h>

#include "tests/rooms_net/NetHarness.h"

namespace zv::rooms::test {
namespace {

TEST(LossyLinkTest, ReliableStreamArrivesWholeAndInOrderAndClocksAgree) {
  ServerFixture server;
  LossyProxy proxy(server.port(), 0.0, 0.080, 0.004, 42);
  Probe a(proxy.port(), "a");
  Probe b(proxy.port(), "b");
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.welcomed && b.welcomed; }, 10));
  a.Create("LOSSY");  // the way in is clean; the stream and the clock run over the lossy link
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.inRoom; }, 10));
  b.Join("LOSSY");
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.inRoom && a.Has("entered 2"); }, 10));

  proxy.SetDropRate(0.10);
  constexpr int kEvents = 200;
  int sent = 0;
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] {
    for (int i = 0; i < 4 && sent < kEvents; ++i) a.Raise(2, Ints({sent++}));
    a.conn().Flush();
    return b.events.size() >= size_t(kEvents);
  }, 20)) << b.events.size() << " of " << kEvents;
  for (int i = 0; i < kEvents; ++i) ASSERT_EQ(FirstInt(b.events[size_t(i)]), i) << "at " << i;
  EXPECT_GT(proxy.dropped(), 0u);

  // Both clocks have pinged over the lossy link all along.
  EXPECT_NEAR(a.conn().ServerTime(), b.conn().ServerTime(), 0.010);
  EXPECT_NEAR(a.conn().ServerTime(), server.server().Now(), 0.010);
  EXPECT_GT(a.conn().RoundTripMs(), 150);
}

}  // namespace
}  // namespace zv::rooms::test
