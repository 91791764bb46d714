/*
 * Checks the CDR form of IOP, IIOP, time, code-set, messaging and type-kind values, and then how
 * local and received object references behave. Values are written to a stream and compared with
 * octets spelled out by hand, or read back and compared field by field. Where a golden pair is
 * given, the reader is tried in both byte orders, while the writer is compared with the
 * little-endian octets and so needs a little-endian host. Several tests also feed in counts or
 * references longer than the data and check that the read fails. The object tests count
 * references, so each one they obtain has to be released.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "zot/standard/CONV_FRAME.h"
#include "zot/policies/Current.h"
#include "zot/standard/IIOP.h"
#include "zot/standard/IOP.h"
#include "zot/cdr/InputCDR.h"
#include "zot/standard/Messaging.h"
#include "zot/policies/Object.h"
#include "zot/cdr/OutputCDR.h"
#include "zot/standard/Service_Information.h"
#include "zot/types/SystemException.h"
#include "zot/standard/TCKind.h"
#include "zot/standard/TimeBase.h"
#include "support/Broker_CDR.h"
#include "support/Profile_Doubles.h"
#include "zot/orb/ORB_Core_Auto_Ptr.h"

namespace {

using qel_test::Bytes;
using qel_test::written;
typedef qel_test::Broker_Input Input;

// Writes `value` through a recording strategy; returns the bytes and fills
// `offers`.
template <class T>
Bytes write_recorded(const T &value,
                     std::vector<std::pair<size_t, size_t>> *offers = nullptr) {
  // The stream works through this strategy, so it is declared first and destroyed last.
  qel_test::Recording_Fragmentation_Strategy strategy;
  std::unique_ptr<ZOT_OutputCDR> out(qel_test::fragmenting_stream(strategy));
  // An ASSERT macro returns without a value and cannot be used in a function that returns one, so
  // a failure here is reported and the function goes on.
  EXPECT_TRUE(*out << value);
  // The offers are copied out because the strategy disappears with this call.
  if (offers != nullptr)
    *offers = strategy.offers;
  return written(*out);
}

// Golden encodings in both byte orders: ours must write the host-order one
// byte for byte and read both.
struct Golden {
  Bytes little;
  Bytes big;

  // The same flag must be passed here and to order(), or the octets are read in the wrong byte
  // order.
  const Bytes &in(bool big_endian) const { return big_endian ? big : little; }
  static int order(bool big_endian) {
    return big_endian ? QEL_CDR::BYTE_ORDER_BIG_ENDIAN
                      : QEL_CDR::BYTE_ORDER_LITTLE_ENDIAN;
  }
};

TEST(TimeBase, UtcTIsSixteenOctetsWithoutPadding) {
  TimeBase::UtcT t;
  // Each octet of the three unsigned fields is different, so a swapped or misplaced one shows in
  // the comparison.
  t.time = 0x0102030405060708ULL;
  t.inacclo = 0x11121314;
  t.inacchi = 0x2122;
  // A negative value checks the sign: -2 is 0xFFFE, written as FE FF in little-endian order.
  t.tdf = -2;
  const Golden golden = {{0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x14,
                          0x13, 0x12, 0x11, 0x22, 0x21, 0xFE, 0xFF},
                         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x11,
                          0x12, 0x13, 0x14, 0x21, 0x22, 0xFF, 0xFE}};
  std::vector<std::pair<size_t, size_t>> offers;
  EXPECT_EQ(golden.little, write_recorded(t, &offers));
  // One offer for each field in the order written. The sizes 8, 4, 2 and 2 add up to 16, and each
  // field already starts on its own alignment, so no padding appears.
  const std::vector<std::pair<size_t, size_t>> expected = {
      {8, 8}, {4, 4}, {2, 2}, {2, 2}};
  EXPECT_EQ(expected, offers);
  for (bool big : {false, true}) {
    Input in(golden.in(big), Golden::order(big));
    TimeBase::UtcT back;
    ASSERT_TRUE(in.cdr() >> back) << big;
    EXPECT_EQ(t.time, back.time);
    EXPECT_EQ(t.inacclo, back.inacclo);
    EXPECT_EQ(t.inacchi, back.inacchi);
    EXPECT_EQ(t.tdf, back.tdf);
  }

  TimeBase::IntervalT interval;
  interval.lower_bound = 1;
  interval.upper_bound = 2;
  // Two bounds of eight octets each.
  EXPECT_EQ(16u, write_recorded(interval).size());
}

TEST(IIOP, ListenPointIsTenOctets) {
  IIOP::ListenPoint lp;
  lp.host = "ab";
  lp.port = 683;
  // The string length 3 counts the terminating zero. Length and text end at offset 7, so one
  // padding octet follows to bring the port to offset 8. The port 683 is 0x02AB, and the total is
  // ten octets.
  const Golden golden = {{3, 0, 0, 0, 'a', 'b', 0, 0, 0xAB, 0x02},
                         {0, 0, 0, 3, 'a', 'b', 0, 0, 0x02, 0xAB}};
  std::vector<std::pair<size_t, size_t>> offers;
  EXPECT_EQ(golden.little, write_recorded(lp, &offers));
  // The host gives a single offer of {1, 1} and its length prefix none of its own. The port gives
  // the second.
  const std::vector<std::pair<size_t, size_t>> expected = {{1, 1}, {2, 2}};
  EXPECT_EQ(expected, offers);
  for (bool big : {false, true}) {
    Input in(golden.in(big), Golden::order(big));
    IIOP::ListenPoint back;
    // The old text makes sure that reading replaces a host that is already set.
    back.host = "old";
    ASSERT_TRUE(in.cdr() >> back) << big;
    EXPECT_STREQ("ab", back.host.in());
    EXPECT_EQ(683, back.port);
  }
}

TEST(IIOP, GrownListenPointListsHoldEmptyHostsAndPortZero) {
  IIOP::ListenPointList list;
  list.length(1);
  list[0].host = "first";
  list[0].port = 9;
  // Growing the list must keep the first element and give the three new ones usable defaults.
  list.length(4);
  EXPECT_STREQ("first", list[0].host.in());
  for (CORBA::ULong i = 1; i < 4; ++i) {
    // This comparison would fail on a null pointer, so it requires a real empty string, which is
    // also what lets the list be written below.
    EXPECT_STREQ("", list[i].host.in());
    EXPECT_EQ(0, list[i].port);
  }
  IIOP::BiDirIIOPServiceContext context;
  context.listen_points = list;
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << context);
  Input in(written(out));
  IIOP::BiDirIIOPServiceContext back;
  ASSERT_TRUE(in.cdr() >> back);
  // All four points come back, including the three that were never filled in.
  ASSERT_EQ(4u, back.listen_points.length());
  EXPECT_STREQ("first", back.listen_points[0].host.in());
  EXPECT_EQ(9, back.listen_points[0].port);
}

TEST(IOP, TheNilIorIsTwelveOctets) {
  // An empty type id is still a string of length 1 holding only its terminating zero. Three
  // padding octets and a profile count of 0 follow: 4 + 1 + 3 + 4 = 12.
  const Golden golden = {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                         {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}};
  EXPECT_EQ(golden.little, write_recorded(IOP::IOR()));
  // The nil object reference is the same 12 octets.
  ZOT_OutputCDR out;
  ASSERT_TRUE(CORBA::Object::marshal(nullptr, out));
  EXPECT_EQ(golden.little, written(out));
  for (bool big : {false, true}) {
    const Bytes &bytes = golden.in(big);
    const int order = Golden::order(big);
    Input ior_in(bytes, order);
    IOP::IOR ior;
    // Starts out non-empty so that the test notices a reader that leaves the old type id in place.
    ior.type_id = "IDL:x:1.0";
    ASSERT_TRUE(ior_in.cdr() >> ior) << big;
    EXPECT_STREQ("", ior.type_id.in());
    EXPECT_EQ(0u, ior.profiles.length());
    Input object_in(bytes, order);
    // A deliberately invalid address that is never dereferenced. The reader has to overwrite it
    // with null, and a pointer that started as null could not show that.
    CORBA::Object_ptr obj = reinterpret_cast<CORBA::Object_ptr>(0x1);
    ASSERT_TRUE(object_in.cdr() >> obj) << big;
    EXPECT_EQ(nullptr, obj);
  }
}

// One profile has five octets of data and the other none. The five octets end off a 4-octet
// boundary, so the tag after them needs padding, and the empty one checks a length of 0.
IOP::IOR sample_ior() {
  IOP::IOR ior;
  ior.type_id = "IDL:Sample:1.0";
  ior.profiles.length(2);
  ior.profiles[0].tag = 0;
  ior.profiles[0].profile_data.length(5);
  for (CORBA::ULong i = 0; i < 5; ++i)
    ior.profiles[0].profile_data[i] = static_cast<CORBA::Octet>(i + 1);
  ior.profiles[1].tag = 0x41424344;
  return ior;
}

// Three values share one stream and must be read in the order they were written. The component
// data ends after two octets, so the list after it also depends on both sides padding alike.
TEST(IOP, IorsAndComponentsRoundTrip) {
  const IOP::IOR ior = sample_ior();
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << ior);
  IOP::TaggedComponentSeq components;
  components.length(1);
  components[0].tag = 1;
  components[0].component_data.length(2);
  ASSERT_TRUE(out << components);
  IOP::ServiceContextList contexts;
  contexts.length(1);
  contexts[0].context_id = 0x5A4F0001;
  ASSERT_TRUE(out << contexts);

  Input in(written(out));
  IOP::IOR back;
  IOP::TaggedComponentSeq components_back;
  IOP::ServiceContextList contexts_back;
  ASSERT_TRUE(in.cdr() >> back);
  ASSERT_TRUE(in.cdr() >> components_back);
  ASSERT_TRUE(in.cdr() >> contexts_back);
  EXPECT_STREQ("IDL:Sample:1.0", back.type_id.in());
  ASSERT_EQ(2u, back.profiles.length());
  EXPECT_EQ(5u, back.profiles[0].profile_data.length());
  EXPECT_EQ(5, back.profiles[0].profile_data[4]);
  EXPECT_EQ(0x41424344u, back.profiles[1].tag);
  EXPECT_EQ(1u, components_back[0].tag);
  EXPECT_EQ(0x5A4F0001u, contexts_back[0].context_id);
  // Nothing is left over, so the readers consumed exactly what the writers produced.
  EXPECT_EQ(0u, in.cdr().length());
}

TEST(IOP, AServiceContextListLongerThanTheDataLeavesTheListAlone) {
  IOP::ServiceContextList list;
  list.length(1);
  list[0].context_id = 77;
  // Announces 200 contexts with only four octets behind the count.
  Input in(Bytes{200, 0, 0, 0, 1, 0, 0, 0});
  EXPECT_FALSE(in.cdr() >> list);
  // The old entry survives because the list is not touched when the count is refused.
  ASSERT_EQ(1u, list.length());
  EXPECT_EQ(77u, list[0].context_id);
}

TEST(CONV_FRAME, CodeSetIdsAreOneArrayAndCheckedAgainstTheData) {
  CONV_FRAME::CodeSetComponentInfo info;
  info.ForCharData.native_code_set = 0x05010001;
  info.ForCharData.conversion_code_sets.length(2);
  info.ForCharData.conversion_code_sets[0] = 0x00010001;
  info.ForCharData.conversion_code_sets[1] = 0x00010020;
  info.ForWcharData.native_code_set = 0x00010109;
  std::vector<std::pair<size_t, size_t>> offers;
  const Bytes bytes = write_recorded(info, &offers);
  // native, length, (no offer per element), native, length
  const std::vector<std::pair<size_t, size_t>> expected = {
      {4, 4}, {4, 4}, {4, 4}, {4, 4}};
  // Six ids and lengths of four octets are written but only four offers are made, because the two
  // conversion ids go out together as one array.
  EXPECT_EQ(expected, offers);
  Input in(bytes);
  CONV_FRAME::CodeSetComponentInfo back;
  ASSERT_TRUE(in.cdr() >> back);
  EXPECT_EQ(0x05010001u, back.ForCharData.native_code_set);
  ASSERT_EQ(2u, back.ForCharData.conversion_code_sets.length());
  EXPECT_EQ(0x00010020u, back.ForCharData.conversion_code_sets[1]);
  EXPECT_EQ(0x00010109u, back.ForWcharData.native_code_set);

  // Three ids announced, eight octets left.
  Input short_in(Bytes{3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});
  CONV_FRAME::CodeSetIdSeq ids;
  EXPECT_FALSE(short_in.cdr() >> ids);
  // The failure stays in the stream, so the caller can also detect it there after the extraction.
  EXPECT_FALSE(short_in.cdr().good_bit());
}

TEST(Messaging_And_Service_Information, RoundTrip) {
  Messaging::PolicyValueSeq values;
  // Only the first value gets data. The second keeps its empty pvalue, which must come back with
  // length 0.
  values.length(2);
  values[0].ptype = 37;
  values[0].pvalue.length(3);
  values[0].pvalue[2] = 9;
  CORBA::ServiceInformation service;
  service.service_options.length(1);
  service.service_options[0] = 4;
  service.service_details.length(1);
  service.service_details[0].service_detail_type = 8;
  service.service_details[0].service_detail.length(1);
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << values);
  ASSERT_TRUE(out << service);
  Input in(written(out));
  Messaging::PolicyValueSeq values_back;
  CORBA::ServiceInformation service_back;
  ASSERT_TRUE(in.cdr() >> values_back);
  ASSERT_TRUE(in.cdr() >> service_back);
  ASSERT_EQ(2u, values_back.length());
  EXPECT_EQ(37u, values_back[0].ptype);
  EXPECT_EQ(9, values_back[0].pvalue[2]);
  EXPECT_EQ(0u, values_back[1].pvalue.length());
  EXPECT_EQ(4u, service_back.service_options[0]);
  EXPECT_EQ(8u, service_back.service_details[0].service_detail_type);
}

TEST(TCKind, KindsNameThemselvesAndTravelUnchecked) {
  std::ostringstream os;
  os << CORBA::tk_objref << ' ' << CORBA::tk_null << ' ' << CORBA::tk_event;
  EXPECT_EQ("CORBA::tk_objref CORBA::tk_null CORBA::tk_event", os.str());

  // Two unsigned longs: 37, which is not a kind with a name, and 2, which is read as a parameter
  // mode.
  Input in(Bytes{37, 0, 0, 0, 2, 0, 0, 0});
  CORBA::TCKind kind = CORBA::tk_void;
  ASSERT_TRUE(in.cdr() >> kind);
  // The reader stores the number as it came without checking that it is a known kind.
  EXPECT_EQ(37u, static_cast<CORBA::ULong>(kind));
  std::ostringstream nothing;
  nothing << kind;
  // A kind without a name prints nothing, and no number appears in its place.
  EXPECT_EQ("", nothing.str());
  CORBA::ParameterMode mode = CORBA::PARAM_IN;
  ASSERT_TRUE(in.cdr() >> mode);
  EXPECT_EQ(CORBA::PARAM_INOUT, mode);
  // A failed read leaves the target alone.
  EXPECT_FALSE(in.cdr() >> mode);
  EXPECT_EQ(CORBA::PARAM_INOUT, mode);

  ZOT_OutputCDR out;
  ASSERT_TRUE(out << CORBA::tk_struct);
  // The kind travels as an unsigned long, here 15 in little-endian order.
  EXPECT_EQ((Bytes{15, 0, 0, 0}), written(out));
}

// Adds nothing of its own, so what the test sees is the behaviour of CORBA::Current.
class Test_Current : public CORBA::Current {};

TEST(Current, IsLocalNarrowsAndNeverTravels) {
  CORBA::Object_ptr obj = new Test_Current;
  EXPECT_TRUE(obj->_is_local());
  EXPECT_FALSE(obj->can_convert_to_ior());
  CORBA::Current_ptr current = CORBA::Current::_narrow(obj);
  ASSERT_NE(nullptr, current);
  // Narrowing returned a second reference to the same object, so both pointers have to be
  // released.
  EXPECT_EQ(2u, obj->_refcount_value());
  EXPECT_TRUE(current->_is_a("IDL:omg.org/CORBA/Current:1.0"));
  EXPECT_TRUE(current->_is_a("IDL:omg.org/CORBA/LocalObject:1.0"));
  EXPECT_TRUE(current->_is_a("IDL:omg.org/CORBA/Object:1.0"));
  EXPECT_FALSE(current->_is_a("IDL:omg.org/CORBA/Policy:1.0"));
  EXPECT_STREQ("IDL:omg.org/CORBA/Current:1.0",
               current->_interface_repository_id());
  ZOT_OutputCDR out;
  EXPECT_FALSE(current->marshal(out));
  // The cast selects the inserter for plain object references, which must refuse a local object as
  // well.
  EXPECT_FALSE(out << static_cast<CORBA::Object *>(current));
  // The refusal comes before anything is written, so the stream is not left with half a reference.
  EXPECT_EQ(0u, out.total_length());
  EXPECT_EQ(nullptr, CORBA::Current::_narrow(nullptr));
  // Gives back the reference from _narrow. The release after it drops the one from new, and the
  // object goes away.
  CORBA::Current::_zot_release(current);
  CORBA::release(obj);
}

// A local object that is not a Current and has no stub.
class Plain_Local : public CORBA::Object {};

TEST(Object, OnlyCurrentsNarrowToCurrent) {
  CORBA::Object_ptr plain = new Plain_Local;
  EXPECT_EQ(nullptr, CORBA::Current::_unchecked_narrow(plain));
  // A failed narrow must not add a reference. A count of 2 here would mean that the single release
  // below leaks the object.
  EXPECT_EQ(1u, plain->_refcount_value());
  // Without a stub there is nobody to ask.
  EXPECT_THROW(plain->_is_a("IDL:x:1.0"), CORBA::NO_IMPLEMENT);
  EXPECT_FALSE(CORBA::is_nil(plain));
  CORBA::release(plain);
  EXPECT_TRUE(CORBA::is_nil(nullptr));
  // Releasing a nil reference is allowed and does nothing.
  CORBA::release(nullptr);
}

TEST(Object, AReceivedReferenceKeepsItsIorAndWritesItBackUnchanged) {
  // Read lazily: the reference holds the IOR until it is used.
  ZOT_ORB_Core_Auto_Ptr core(zot_test::make_reference_core("lazy", true));
  ZOT_OutputCDR out;
  ASSERT_TRUE(out << sample_ior());
  const Bytes bytes = written(out);
  // The core is passed to the stream so that the reader can find it and create the reference with
  // it.
  Input in(bytes, QEL_CDR::BYTE_ORDER_NATIVE, core.get());
  CORBA::Object_ptr obj = nullptr;
  ASSERT_TRUE(in.cdr() >> obj);
  ASSERT_NE(nullptr, obj);
  // Neither reading the reference nor the checks that follow evaluate it, so the IOR is still
  // there to be inspected and written.
  EXPECT_FALSE(obj->is_evaluated());
  EXPECT_FALSE(obj->_is_local());
  EXPECT_FALSE(CORBA::is_nil(obj));
  ASSERT_NE(nullptr, obj->ior());
  EXPECT_STREQ("IDL:Sample:1.0", obj->ior()->type_id.in());
  ZOT_OutputCDR again;
  ASSERT_TRUE(again << obj);
  // Octet for octet the same, including the tag of the second profile and its empty data.
  EXPECT_EQ(bytes, written(again));
  CORBA::release(obj);

  // A truncated IOR is refused.
  Bytes truncated(bytes.begin(), bytes.end() - 3);
  Input short_in(truncated, QEL_CDR::BYTE_ORDER_NATIVE, core.get());
  CORBA::Object_ptr none = nullptr;
  EXPECT_FALSE(short_in.cdr() >> none);
  // No partly read reference is handed out, so there is nothing to release.
  EXPECT_EQ(nullptr, none);
}

} // namespace
