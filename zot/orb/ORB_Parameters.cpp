/*
 * Checks endpoint lists and preferred-interfaces text before storing them. Each lane keeps one
 * ';'-joined string, which add_endpoints validates before appending and get_endpoint_set splits
 * afresh on each call, both through the same parser. No method here takes a lock.
 */
#include "zot/orb/ORB_Parameters.h"

#include "zot/types/CORBA_String.h"

ZOT_ORB_Parameters::ZOT_ORB_Parameters() = default;

ZOT_ORB_Parameters::~ZOT_ORB_Parameters() {
  CORBA::string_free(mcast_discovery_endpoint_);
}

void ZOT_ORB_Parameters::mcast_discovery_endpoint(const char *endpoint) {
  // Copied before the old value is freed, so `endpoint` may point into that value. A null endpoint
  // clears the setting.
  char *const copy = CORBA::string_dup(endpoint);
  if (copy == nullptr && endpoint != nullptr)
    return; // ENOMEM: keep the old value
  CORBA::string_free(mcast_discovery_endpoint_);
  mcast_discovery_endpoint_ = copy;
}

int ZOT_ORB_Parameters::add_endpoints(const String &lane,
                                      const String &endpoints) {
  // The trial parse fills a queue that is thrown away, so a bad entry is found before the map is
  // touched.
  Endpoint_Set scratch;
  if (parse_and_add_endpoints(endpoints, scratch) == -1)
    return -1;
  Endpoints_Map::iterator entry = endpoints_map_.find(lane);
  if (entry == endpoints_map_.end())
    entry = endpoints_map_.insert(std::make_pair(lane, String())).first;
  String &list = entry->second;
  if (list.length() != 0)
    list += ";";
  list += endpoints.c_str();
  return 0;
}

void ZOT_ORB_Parameters::get_endpoint_set(const String &lane,
                                          Endpoint_Set &endpoints) {
  Endpoints_Map::iterator entry = endpoints_map_.find(lane);
  if (entry != endpoints_map_.end())
    parse_and_add_endpoints(entry->second, endpoints);
}

int ZOT_ORB_Parameters::parse_and_add_endpoints(const String &endpoints,
                                                Endpoint_Set &endpoint_set) {
  const size_t length = endpoints.length();
  const char *const text = endpoints.c_str();
  // An empty list or an outer ';' fails at once with nothing queued, unlike a bad entry further
  // in.
  if (length == 0 || text[0] == ';' || text[length - 1] == ';')
    return -1;
  int result = 0;
  size_t begin = 0;
  while (begin <= length) {
    const char *const end_of_entry = std::strchr(text + begin, ';');
    const size_t end = end_of_entry != nullptr
                           ? static_cast<size_t>(end_of_entry - text)
                           : length;
    const String entry = endpoints.substring(begin, end - begin);
    const char *const protocol_end =
        entry.length() != 0 ? std::strstr(entry.c_str(), "://") : nullptr;
    if (protocol_end == nullptr || protocol_end == entry.c_str())
      result = -1; // the valid entries are queued all the same
    else if (endpoint_set.enqueue_tail(entry) == -1)
      result = -1;
    begin = end + 1;
  }
  return result;
}

bool ZOT_ORB_Parameters::preferred_interfaces(const char *s) {
  if (!check_preferred_interfaces_string(s))
    return false;
  if (preferred_interfaces_.length() != 0)
    preferred_interfaces_ += ",";
  preferred_interfaces_ += s;
  return true;
}

// One pass that tracks which side of a pair it is in and how long the current pattern is.
// "a*=b,c:d" passes; "a=b=c" fails at the second '=', "a**=b" at the second '*'.
bool ZOT_ORB_Parameters::check_preferred_interfaces_string(const char *s) {
  if (s == nullptr || *s == '\0')
    return false;
  bool left_side = true;
  size_t pattern_length = 0;
  bool after_wildcard = false;
  for (; *s != '\0'; ++s) {
    switch (*s) {
    case ',':
      if (left_side || pattern_length == 0)
        return false;
      left_side = true;
      pattern_length = 0;
      after_wildcard = false;
      break;
    case '=':
    case ':':
      if (!left_side || pattern_length == 0)
        return false;
      left_side = false;
      pattern_length = 0;
      after_wildcard = false;
      break;
    case '*':
    case '?':
      if (after_wildcard)
        return false;
      after_wildcard = true;
      ++pattern_length;
      break;
    default:
      after_wildcard = false;
      ++pattern_length;
    }
  }
  // The text must end inside a non-empty right side, so "a", "a=" and "a=b," are refused.
  return !left_side && pattern_length != 0;
}
