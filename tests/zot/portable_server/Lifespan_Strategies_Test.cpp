// The lifespan bytes a POA writes into its object keys and the check of the
// bytes of a received key.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "qel/OS_NS_sys_time.h"
#include "qel/Svc_Conf_Tokens.h"
#include "support/Log_Capture.h"
#include "support/Service_Scope.h"
#include "zot/policies/Object.h"
#include "zot/standard/ObjectKey.h"
#include "zot/types/SystemException.h"
#include "zot/portable_server/ImR_Client_Adapter.h"
#include "zot/portable_server/Creation_Time.h"
#include "zot/portable_server/LifespanStrategyPersistent.h"
#include "zot/portable_server/LifespanStrategyTransient.h"

namespace PSI = ZOT::Portable_Server;

namespace {

// The key bytes a strategy writes after two bytes already in the buffer.
std::vector<CORBA::Octet> key_of(const PSI::LifespanStrategy &strategy) {
  // For a key of nine octets the buffer has 2 + 9 + 2 = 13, and create_key must move position from
  // 2 to 11. Octet 11 still holding 0xEE shows that nothing was written behind the key.
  std::vector<CORBA::Octet> key(2 + strategy.key_length() + 2, 0xEE);
  CORBA::ULong position = 2;
  strategy.create_key(key.data(), position);
  EXPECT_EQ(2 + strategy.key_length(), position);
  EXPECT_EQ(0xEE, key[position]) << "wrote past key_length";
  return std::vector<CORBA::Octet>(key.begin() + 2, key.begin() + position);
}

// Skips the type octet, so the time is read from octet 1 on. It must be given a transient key,
// since a persistent one has no octets there.
PSI::Temporary_Creation_Time view(const std::vector<CORBA::Octet> &key) {
  PSI::Temporary_Creation_Time time;
  time.creation_time(key.data() + 1);
  return time;
}

// Copies the octets because the offsets used, 1 and 5, are not aligned for a uint32_t.
uint32_t word(const std::vector<CORBA::Octet> &key, size_t at) {
  uint32_t w;
  std::memcpy(&w, key.data() + at, sizeof w);
  return w;
}

// An implementation repository client that records what it is told.
class Recording_ImR_Client : public PSI::ImR_Client_Adapter {
public:
  void notify_startup(ZOT_Root_POA *) override { ++startups; }
  void notify_shutdown(ZOT_Root_POA *) override { ++shutdowns; }
  CORBA::Object_ptr imr_key_to_object(ZOT_Root_POA *, const ZOT::ObjectKey &,
                                      const char *type_id) override {
    // Kept as a string, so the test can read the id after the call has returned.
    last_type_id = type_id;
    return nullptr;
  }
  int startups = 0;
  int shutdowns = 0;
  std::string last_type_id;
};

} // namespace

// Supplies _make_Recording_ImR_Client, which the descriptor below refers to.
QEL_FACTORY_DEFINE(Recording_ImR_Client)

namespace {
// The service name matters: the persistent strategy reaches the client only when it is registered
// under this one.
QEL_Static_Svc_Descriptor recording_imr_client = {
    "ImR_Client_Adapter", SVC_OBJ_T, _make_Recording_ImR_Client,
    DELETE_OBJECT | DELETE_SELF, 0};
} // namespace

TEST(Lifespan_Strategies, TransientKeyIsTAndTheCreationTimeInHostOrder) {
  // The two readings enclose the constructor alone, so the stamp must be taken there and not when
  // the key is written.
  const QEL_Time_Value before = QEL_OS::gettimeofday();
  PSI::LifespanStrategyTransient strategy;
  const QEL_Time_Value after = QEL_OS::gettimeofday();
  // One type octet, four for the seconds and four for the microseconds.
  EXPECT_EQ(9u, strategy.key_length());
  EXPECT_EQ(1u, strategy.key_type_length());
  EXPECT_FALSE(strategy.is_persistent());
  EXPECT_EQ(PortableServer::TRANSIENT, strategy.type());

  const std::vector<CORBA::Octet> key = key_of(strategy);
  ASSERT_EQ(9u, key.size());
  EXPECT_EQ('T', key[0]);
  const QEL_Time_Value stamped(static_cast<int32_t>(word(key, 1)),
                               static_cast<int32_t>(word(key, 5)));
  EXPECT_LE(before, stamped);
  EXPECT_GE(after, stamped);
  // Checks the raw word, since a time value could carry surplus microseconds over into seconds and
  // hide them.
  EXPECT_LT(word(key, 5), 1000000u);
}

TEST(Lifespan_Strategies, TransientValidatesOnlyItsOwnStampByteForByte) {
  PSI::LifespanStrategyTransient strategy;
  const std::vector<CORBA::Octet> key = key_of(strategy);
  EXPECT_TRUE(strategy.validate(false, view(key)));
  // A key saying persistent, or carrying no time, never matches.
  EXPECT_FALSE(strategy.validate(true, view(key)));
  // A time that was never set stands for a key that carried none.
  EXPECT_FALSE(strategy.validate(false, PSI::Temporary_Creation_Time()));
  // Starts behind the type octet, which view() leaves out. Flipping the lowest and the highest bit
  // of each of the eight time octets gives 16 foreign stamps, some earlier and some later than the
  // real one, so a comparison by order or of one half only would be caught.
  for (size_t at = 1; at < key.size(); ++at) {
    for (CORBA::Octet flip : {0x01, 0x80}) {
      std::vector<CORBA::Octet> other = key;
      other[at] ^= flip;
      EXPECT_FALSE(strategy.validate(false, view(other)))
          << "byte " << at << " flipped by " << int(flip);
    }
  }
}

// A POA destroyed and made again under its name refuses the keys of its
// earlier incarnation.
TEST(Lifespan_Strategies, LaterIncarnationRefusesEarlierKeys) {
  PSI::LifespanStrategyTransient first;
  const std::vector<CORBA::Octet> old_key = key_of(first);
  const QEL_Time_Value made = QEL_OS::gettimeofday();
  // Two strategies made within the same microsecond would carry equal stamps, and the second would
  // then accept the keys of the first.
  while (QEL_OS::gettimeofday() == made) {
    // The clock must move on for the stamps to differ.
  }
  PSI::LifespanStrategyTransient second;
  const std::vector<CORBA::Octet> new_key = key_of(second);
  EXPECT_NE(old_key, new_key);
  EXPECT_FALSE(second.validate(false, view(old_key)));
  EXPECT_TRUE(second.validate(false, view(new_key)));
}

TEST(Lifespan_Strategies, PersistentKeyIsPAndAnyPersistentKeyIsValid) {
  PSI::LifespanStrategyPersistent strategy;
  EXPECT_EQ(1u, strategy.key_length());
  EXPECT_TRUE(strategy.is_persistent());
  EXPECT_EQ(PortableServer::PERSISTENT, strategy.type());
  EXPECT_EQ(std::vector<CORBA::Octet>{'P'}, key_of(strategy));

  const std::vector<CORBA::Octet> transient_key =
      key_of(PSI::LifespanStrategyTransient());
  // The time plays no part: a missing one and one from a transient POA both pass, and the
  // persistent flag alone decides.
  EXPECT_TRUE(strategy.validate(true, PSI::Temporary_Creation_Time()));
  EXPECT_TRUE(strategy.validate(true, view(transient_key)));
  EXPECT_FALSE(strategy.validate(false, view(transient_key)));
  EXPECT_FALSE(strategy.validate(false, PSI::Temporary_Creation_Time()));
}

// Told to use an implementation repository and none can be loaded: the
// POA's start-up fails with INTERNAL after its line; its shutdown never
// tries to load one.
TEST(Lifespan_Strategies, PersistentWithoutImRClientLibraryFailsStartup) {
  qel_test::Service_Scope scope;
  PSI::LifespanStrategyPersistent strategy;
  // The premise of the test: the start-up failure below is expected of a strategy that has this
  // switched on.
  ASSERT_TRUE(strategy.use_imr());
  {
    // The inner scope ends this capture before the next one begins, so the texts examined later
    // come from the start-up alone.
    qel_test::Log_Capture capture;
    qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
    // Shutdown and the key conversion come before the failing start-up and must stay silent, with
    // the conversion giving nil instead of throwing.
    strategy.notify_shutdown();
    EXPECT_TRUE(capture.texts.empty()) << capture.last();
    EXPECT_EQ(nullptr,
              strategy.imr_key_to_object(ZOT::ObjectKey(), "IDL:T:1.0"));
    EXPECT_TRUE(capture.texts.empty()) << capture.last();
  }
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  EXPECT_THROW(strategy.notify_startup(), CORBA::INTERNAL);
  ASSERT_FALSE(capture.texts.empty());
  EXPECT_NE(std::string::npos,
            capture.texts.back().find(
                ") ERROR: No ImR_Client library available but use IMR has "
                "been specified.\n"))
      << capture.texts.back();
  // Position 0 means that the line begins with the process id, such as "(1234|" for process 1234.
  EXPECT_EQ(0u,
            capture.texts.back().find("(" + std::to_string(::getpid()) + "|"));
}

TEST(Lifespan_Strategies, PersistentTellsARegisteredImRClient) {
  qel_test::Service_Scope scope;
  ASSERT_EQ(0, scope.add(recording_imr_client));
  // Borrowed from the service registry, so it is used only while scope is alive and is not deleted
  // here.
  auto *client = scope.find<Recording_ImR_Client>("ImR_Client_Adapter");
  ASSERT_NE(nullptr, client);
  PSI::LifespanStrategyPersistent strategy;
  strategy.notify_startup();
  strategy.notify_shutdown();
  EXPECT_EQ(nullptr, strategy.imr_key_to_object(ZOT::ObjectKey(), "IDL:T:1.0"));
  EXPECT_EQ(1, client->startups);
  EXPECT_EQ(1, client->shutdowns);
  EXPECT_EQ("IDL:T:1.0", client->last_type_id);

  // A transient POA never asks it.
  PSI::LifespanStrategyTransient transient;
  // The recording client is still registered, so counts that stay at 1 show that the transient
  // strategy leaves it alone even when it is available.
  transient.notify_startup();
  transient.notify_shutdown();
  EXPECT_EQ(nullptr,
            transient.imr_key_to_object(ZOT::ObjectKey(), "IDL:T:1.0"));
  EXPECT_EQ(1, client->startups);
  EXPECT_EQ(1, client->shutdowns);
}
