// An omniORB client of the Shapes interface (tests/interop/idl/Shapes.idl),
// the independent peer that sends structs, long sequences of them, long
// long values and a user exception's members to our server.
//
//   omni_shapes_client [-ORB options...] <reference> <command> [args]
//
// -ORB options go to omniORB (for example "-ORBmaxGIOPVersion 1.1").
// Commands:
//   table        echo_points and last_of for every count of
//                support/Shapes_Cases.h, echo_longlong of extreme values,
//                reject() and the Rejected it raises, echo_octets of
//                every block size; prints one line per failed check,
//                exits 0 when every check held
//   anys         echo_any of an Edge, an Outline and a Turn of either
//                branch, whose TypeCodes omniORB writes with indirections;
//                prints one line per value that did not come back equal,
//                exits 0 when every one did
//   captured <file>...
//                echo_any of the Any each file holds (its CDR form,
//                little-endian), read by omniORB; prints one line per Any
//                whose TypeCode did not come back equal or whose value's
//                octets differ, exits 0 when every one came back
//   last_of <n> [t]
//                last_of with n points, the first one's tag t octets of
//                '#' (which moves the points' end); prints the value that
//                came back
//   bench-octets <bytes> <n>
//                two calls, then n timed calls of echo_octets() with that
//                many octets; prints "octets <bytes per second> <page
//                faults per call>"
//   shutdown     calls shutdown()
// Exits 1 on a CORBA exception, printing its name and, for a system
// exception, "minor 0x<code>" on standard output.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Omni_Large_Calls.h"
#include "Shapes.hh"
#include "support/Shapes_Cases.h"

namespace {

int failures = 0;

void check(bool good, const std::string &what) {
  if (!good) {
    std::printf("FAILED: %s\n", what.c_str());
    ++failures;
  }
}

Demo::Point to_point(const zot_test::Shape_Point &s) {
  Demo::Point p;
  p.x = s.x;
  p.y = s.y;
  p.tag = s.tag.c_str();
  return p;
}

Demo::Points points(size_t count) {
  Demo::Points seq;
  seq.length(static_cast<CORBA::ULong>(count));
  for (size_t i = 0; i < count; ++i)
    seq[static_cast<CORBA::ULong>(i)] = to_point(zot_test::shape_point(i));
  return seq;
}

bool same(const Demo::Point &p, const zot_test::Shape_Point &s) {
  return p.x == s.x && p.y == s.y && s.tag == static_cast<const char *>(p.tag);
}

void check_points(const Demo::Points &back, size_t count,
                  const std::string &what) {
  bool good = back.length() == count;
  for (CORBA::ULong i = 0; good && i < back.length(); ++i)
    good = same(back[i], zot_test::shape_point(i));
  check(good, what);
}

Demo::Octets octets(size_t size) {
  Demo::Octets seq;
  seq.length(static_cast<CORBA::ULong>(size));
  for (size_t i = 0; i < size; ++i)
    seq[static_cast<CORBA::ULong>(i)] = zot_test::octet_at(i);
  return seq;
}

void check_octets(Demo::Shapes_ptr shapes) {
  for (size_t size : zot_test::octet_sizes) {
    Demo::Octets_var back = shapes->echo_octets(octets(size));
    bool good = back->length() == size;
    for (CORBA::ULong i = 0; good && i < back->length(); ++i)
      good = back[i] == zot_test::octet_at(i);
    check(good, "echo_octets " + std::to_string(size));
  }
}

int run_table(Demo::Shapes_ptr shapes) {
  for (size_t count : zot_test::shape_counts) {
    const std::string n = std::to_string(count);
    Demo::Points_var back = shapes->echo_points(points(count));
    check_points(back.in(), count, "echo_points " + n);
    check(shapes->last_of(points(count), zot_test::shape_long_long) ==
              zot_test::shape_long_long,
          "last_of " + n);
  }
  const CORBA::LongLong values[] = {0, -1, zot_test::shape_long_long,
                                    -0x7FFFFFFFFFFFFFFFLL - 1,
                                    0x7FFFFFFFFFFFFFFFLL};
  for (CORBA::LongLong v : values)
    check(shapes->echo_longlong(v) == v,
          "echo_longlong " + std::to_string(static_cast<long long>(v)));
  const zot_test::Shape_Point where = zot_test::shape_point(5);
  try {
    shapes->reject(zot_test::rejected_code, zot_test::rejected_reason(),
                   to_point(where));
    check(false, "reject raised nothing");
  } catch (const Demo::Rejected &ex) {
    check(ex.code == zot_test::rejected_code &&
              std::string(ex.reason.in()) == zot_test::rejected_reason() &&
              same(ex.where, where),
          "reject members");
  }
  check_octets(shapes);
  return failures == 0 ? 0 : 1;
}

// Sends `value` in an Any and extracts what comes back as a T; false when
// it is not one, else whether `same` holds between the two.
template <typename T, typename Same>
bool echoes(Demo::Shapes_ptr shapes, const T &value, Same same) {
  CORBA::Any a;
  a <<= value;
  CORBA::Any_var back = shapes->echo_any(a);
  const T *got = nullptr;
  return (back.in() >>= got) && same(value, *got);
}

bool same_edge(const Demo::Edge &a, const Demo::Edge &b) {
  return a.from == b.from && a.to == b.to;
}

bool same_points(const Demo::Points &a, const Demo::Points &b) {
  bool good = a.length() == b.length();
  for (CORBA::ULong i = 0; good && i < a.length(); ++i)
    good = a[i].x == b[i].x && a[i].y == b[i].y &&
           std::string(a[i].tag.in()) == b[i].tag.in();
  return good;
}

bool same_turn(const Demo::Turn &a, const Demo::Turn &b) {
  if (a._d() != b._d())
    return false;
  return a._d() == Demo::left ? a.back() == b.back()
                              : same_edge(a.hop(), b.hop());
}

int run_anys(Demo::Shapes_ptr shapes) {
  Demo::Edge edge;
  edge.from = Demo::right;
  edge.to = Demo::left;
  check(echoes(shapes, edge, same_edge), "echo_any Edge");
  Demo::Outline outline;
  outline.inner = points(2);
  outline.outer = points(5);
  check(echoes(shapes, outline,
               [](const Demo::Outline &a, const Demo::Outline &b) {
                 return same_points(a.inner, b.inner) &&
                        same_points(a.outer, b.outer);
               }),
        "echo_any Outline");
  Demo::Turn back;
  back.back(Demo::right);
  check(echoes(shapes, back, same_turn), "echo_any Turn back");
  Demo::Turn hop;
  hop.hop(edge);
  check(echoes(shapes, hop, same_turn), "echo_any Turn hop");
  return failures == 0 ? 0 : 1;
}

// The octets of an Any's value as omniORB writes them.
std::string value_octets(const CORBA::Any &a) {
  cdrMemoryStream s;
  a.NP_marshalDataOnly(s);
  return std::string(static_cast<const char *>(s.bufPtr()), s.bufSize());
}

int run_captured(Demo::Shapes_ptr shapes, int count, char **files) {
  for (int i = 0; i < count; ++i) {
    std::ifstream f(files[i], std::ios::binary);
    const std::vector<char> octets((std::istreambuf_iterator<char>(f)), {});
    cdrMemoryStream s;
    s.put_octet_array(reinterpret_cast<const CORBA::Octet *>(octets.data()),
                      static_cast<int>(octets.size()));
    CORBA::Any a;
    a <<= s;
    CORBA::Any_var back = shapes->echo_any(a);
    CORBA::TypeCode_var sent = a.type();
    CORBA::TypeCode_var got = back->type();
    check(!octets.empty() && got->equal(sent) &&
              value_octets(back.in()) == value_octets(a),
          std::string("echo_any ") + files[i]);
  }
  return failures == 0 ? 0 : 1;
}

int bench_octets(Demo::Shapes_ptr shapes, long bytes, long n) {
  const Demo::Octets data = octets(static_cast<size_t>(bytes));
  return omni_large_calls("octets", bytes, n, [&] {
    Demo::Octets_var back = shapes->echo_octets(data);
  });
}

} // namespace

int main(int argc, char *argv[]) {
  try {
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
    if (argc < 3) {
      std::fprintf(stderr,
                   "usage: %s [-ORB options] <reference> <command> [count]\n",
                   argv[0]);
      return 1;
    }
    CORBA::Object_var obj = orb->string_to_object(argv[1]);
    Demo::Shapes_var shapes = Demo::Shapes::_unchecked_narrow(obj);
    const std::string command = argv[2];
    int result = 1;
    if (command == "table") {
      result = run_table(shapes);
    } else if (command == "anys") {
      result = run_anys(shapes);
    } else if (command == "captured") {
      result = run_captured(shapes, argc - 3, argv + 3);
    } else if (command == "last_of" && argc > 3) {
      const size_t count = std::strtoul(argv[3], nullptr, 10);
      Demo::Points p = points(count);
      if (argc > 4 && count != 0)
        p[0].tag = std::string(std::strtoul(argv[4], nullptr, 10), '#').c_str();
      std::printf("%llx\n", static_cast<unsigned long long>(
                                shapes->last_of(p, zot_test::shape_long_long)));
      result = 0;
    } else if (command == "bench-octets" && argc > 4) {
      result = bench_octets(shapes, std::atol(argv[3]), std::atol(argv[4]));
    } else if (command == "shutdown") {
      shapes->shutdown();
      result = 0;
    } else {
      std::fprintf(stderr, "omni_shapes_client: unknown command %s\n",
                   command.c_str());
    }
    orb->destroy();
    return result;
  } catch (const CORBA::SystemException &ex) {
    std::printf("%s minor 0x%lx\n", ex._name(),
                static_cast<unsigned long>(ex.minor()));
    return 1;
  } catch (const CORBA::Exception &ex) {
    std::printf("%s\n", ex._name());
    return 1;
  }
}
