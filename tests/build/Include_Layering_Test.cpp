// The include structure of the libraries against the map in ARCHITECTURE.md:
// each library includes only itself and the libraries it links against,
// and each file of a layered library (qel/, zot/) includes only its own
// layer and the layers below, apart from the upward includes the map lists
// with their reasons. A file of qel/ is placed by its name; a file of zot/
// by its folder, and no include cycle runs between zot/'s folders. The
// checker is tried on small maps first, so that a pass on the real tree
// means something.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Test_Paths.h"

namespace {

// ------------------------------------------------------------ the map

struct Layer {
  std::string name;
  int rank = 0;
};

struct Pattern {
  std::string text;
  size_t layer = 0; // index into Map::layers
};

// Files matching one of `from` (patterns or layer names) may include headers
// matching one of `to`.
struct Upward_Include {
  std::vector<std::string> from;
  std::vector<std::string> to;
};

struct Library {
  std::string name;
  std::string dir;
  std::set<std::string> may_include;
};

// The layer table of one library and its allowed upward includes: the
// tables under a heading that names the library.
struct Layering {
  std::string library; // its name, as in the library table
  std::string dir;
  bool by_folder = false; // a layer is a folder, not a set of name patterns
  std::vector<Layer> layers;
  std::vector<Pattern> patterns;
  std::vector<Upward_Include> upward;
};

struct Map {
  std::vector<Layering> layerings;
  std::vector<Library> libraries;
  std::vector<std::string> errors; // faults of the map itself

  const Layering *layering_of(const std::string &dir) const {
    for (const Layering &l : layerings)
      if (l.dir == dir)
        return &l;
    return nullptr;
  }
};

// The layer named `name`, or null.
const Layer *layer_named(const Layering &map, const std::string &name) {
  for (const Layer &layer : map.layers)
    if (layer.name == name)
      return &layer;
  return nullptr;
}

std::string trim(const std::string &s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos)
    return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The cells of a table row "| a | b |".
std::vector<std::string> cells(const std::string &row) {
  std::vector<std::string> result;
  std::string cell;
  std::istringstream in(trim(row).substr(1));
  while (std::getline(in, cell, '|'))
    result.push_back(trim(cell));
  return result;
}

// The `quoted` names of a cell; prose around them is ignored.
std::vector<std::string> names_in(const std::string &cell) {
  std::vector<std::string> names;
  for (size_t open = cell.find('`'); open != std::string::npos;
       open = cell.find('`', open)) {
    const size_t close = cell.find('`', open + 1);
    if (close == std::string::npos)
      break;
    names.push_back(cell.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return names;
}

enum class Table { none, libraries, layers, folders, upward };

Table table_of(const std::vector<std::string> &header) {
  if (header.size() >= 3 && header[0] == "Library" &&
      header[1] == "Directory" && header[2] == "May include")
    return Table::libraries;
  if (header.size() >= 4 && header[0] == "Rank" && header[1] == "Layer" &&
      header[3] == "Files")
    return Table::layers;
  if (header.size() >= 3 && header[0] == "Rank" && header[1] == "Folder")
    return Table::folders;
  if (header.size() >= 2 && header[0] == "File" &&
      header[1] == "May also include")
    return Table::upward;
  return Table::none;
}

// The layering of the one library a heading names by a word of its own,
// made on first use; null (and a fault of the map) when it names none or
// several.
Layering *layering_under(Map &map, const std::string &heading) {
  std::string words = heading;
  for (char &c : words)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      c = ' ';
  std::set<const Library *> named;
  std::istringstream in(words);
  for (std::string word; in >> word;)
    for (const Library &lib : map.libraries)
      if (lib.name == word)
        named.insert(&lib);
  if (named.size() != 1) {
    map.errors.push_back(
        "a layer table under \"" + heading + "\", which " +
        (named.empty() ? "names no library" : "names several libraries") +
        " of the library table");
    return nullptr;
  }
  const Library &lib = **named.begin();
  for (Layering &l : map.layerings)
    if (l.library == lib.name)
      return &l;
  map.layerings.push_back({lib.name, lib.dir, false, {}, {}, {}});
  return &map.layerings.back();
}

// A row of `table`; a layer or upward-include row goes to `layering`, the
// library its table belongs to (null: none, and the row is dropped).
void add_row(Map &map, Table table, Layering *layering,
             const std::vector<std::string> &row) {
  switch (table) {
  case Table::libraries: {
    const std::vector<std::string> dir = names_in(row.size() > 1 ? row[1] : "");
    if (dir.size() != 1) {
      map.errors.push_back("library row without one directory: " + row[0]);
      return;
    }
    const std::vector<std::string> may = names_in(row.size() > 2 ? row[2] : "");
    map.libraries.push_back({row[0], dir[0], {may.begin(), may.end()}});
    return;
  }
  case Table::layers:
  case Table::folders: {
    if (layering == nullptr)
      return;
    const bool by_folder = table == Table::folders;
    if (row.size() < (by_folder ? 3u : 4u)) {
      map.errors.push_back("layer row with fewer than " +
                           std::string(by_folder ? "three" : "four") +
                           " cells: " + row[0]);
      return;
    }
    if (!layering->layers.empty() && layering->by_folder != by_folder) {
      map.errors.push_back("layers of " + layering->library +
                           " by both folders and names");
      return;
    }
    layering->by_folder = by_folder;
    const std::vector<std::string> name = names_in(row[1]);
    char *end = nullptr;
    const long rank = std::strtol(row[0].c_str(), &end, 10);
    if (name.size() != 1 || end == row[0].c_str() || *end != '\0') {
      map.errors.push_back("layer row without a rank and one name: " + row[1]);
      return;
    }
    for (const Layer &layer : layering->layers)
      if (layer.rank == rank || layer.name == name[0])
        map.errors.push_back("layer " + name[0] + " repeats a rank or name");
    layering->layers.push_back({name[0], static_cast<int>(rank)});
    if (by_folder)
      return;
    for (const std::string &pattern : names_in(row[3])) {
      for (const Pattern &other : layering->patterns)
        if (other.text == pattern)
          map.errors.push_back("pattern `" + pattern + "` is listed twice");
      layering->patterns.push_back({pattern, layering->layers.size() - 1});
    }
    return;
  }
  case Table::upward:
    if (layering == nullptr)
      return;
    layering->upward.push_back({names_in(row[0]), names_in(row[1])});
    if (layering->upward.back().from.empty() ||
        layering->upward.back().to.empty())
      map.errors.push_back("upward include row without names: " + row[0]);
    return;
  case Table::none:
    return;
  }
}

Map read_map(const std::string &markdown) {
  Map map;
  std::istringstream in(markdown);
  Table table = Table::none;
  bool in_table = false;
  std::string heading;
  Layering *layering = nullptr; // of the current table
  for (std::string line; std::getline(in, line);) {
    const std::string text = trim(line);
    if (!text.empty() && text[0] == '#')
      heading = text;
    if (text.empty() || text[0] != '|') {
      in_table = false;
      continue;
    }
    const std::vector<std::string> row = cells(text);
    if (!in_table) { // a header row
      in_table = true;
      table = table_of(row);
      layering = table == Table::layers || table == Table::folders ||
                         table == Table::upward
                     ? layering_under(map, heading)
                     : nullptr;
      continue;
    }
    if (row.empty() || row[0].rfind("---", 0) == 0 || row.size() < 2)
      continue; // the separator row
    add_row(map, table, layering, row);
  }
  if (map.layerings.empty())
    map.errors.push_back("the map has no layer table");
  if (map.libraries.empty())
    map.errors.push_back("the map has no library table");
  return map;
}

// ------------------------------------------------------------ matching

// `pattern` over `text`, where '*' matches any run of characters.
bool matches(const std::string &pattern, const std::string &text) {
  size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

// Exact names first, then the patterns with more fixed characters.
std::pair<int, size_t> closeness(const std::string &pattern) {
  const size_t stars = std::count(pattern.begin(), pattern.end(), '*');
  return {stars == 0 ? 1 : 0, pattern.size() - stars};
}

std::string base_name(const std::string &file) {
  const size_t slash = file.rfind('/');
  const std::string name =
      slash == std::string::npos ? file : file.substr(slash + 1);
  return name.substr(0, name.find('.'));
}

// A file's name (relative to its library) without the extension: in a
// library laid out in folders, "folder/Name".
std::string stem_of(const std::string &file) {
  const size_t slash = file.rfind('/');
  return file.substr(0, file.find('.', slash == std::string::npos ? 0 : slash));
}

// The folder of a file relative to its library, or "" for one at the top.
std::string folder_of(const std::string &file) {
  const size_t slash = file.find('/');
  return slash == std::string::npos ? "" : file.substr(0, slash);
}

struct Placement {
  const Layer *layer = nullptr; // null: no pattern matched
  std::string pattern;
  std::string tie; // a pattern of another layer that matched as closely
};

Placement place(const Layering &map, const std::string &name) {
  Placement best;
  std::pair<int, size_t> best_rank{-1, 0};
  for (const Pattern &p : map.patterns) {
    if (!matches(p.text, name))
      continue;
    const std::pair<int, size_t> rank = closeness(p.text);
    const Layer *layer = &map.layers[p.layer];
    if (rank > best_rank) {
      best = {layer, p.text, ""};
      best_rank = rank;
    } else if (rank == best_rank && layer != best.layer) {
      best.tie = p.text;
    }
  }
  return best;
}

// The layer of a file named relative to its library: by its folder, or by
// its name through the patterns.
Placement place_file(const Layering &map, const std::string &file) {
  if (!map.by_folder)
    return place(map, base_name(file));
  return {layer_named(map, folder_of(file)), "", ""};
}

// Whether `file` in `layer` may include the header `target` above its
// layer, both named relative to the library with their extensions.
bool allowed_upward(const Layering &map, const std::string &file,
                    const Layer &layer, const std::string &target) {
  auto names_file = [&](const std::string &token) {
    if (token == layer.name)
      return true;
    return matches(token,
                   token.find('.') != std::string::npos ? file : stem_of(file));
  };
  auto names_target = [&](const std::string &token) {
    for (const Layer &l : map.layers)
      if (token == l.name)
        return place_file(map, target).layer == &l;
    return matches(token, stem_of(target));
  };
  for (const Upward_Include &rule : map.upward)
    if (std::any_of(rule.from.begin(), rule.from.end(), names_file) &&
        std::any_of(rule.to.begin(), rule.to.end(), names_target))
      return true;
  return false;
}

// ------------------------------------------------------------ the sources

struct Source {
  std::string name; // relative to the library directory
  std::string text;
};

struct Include {
  std::string path;
  bool quoted = false;
  int line = 0;
};

std::vector<Include> includes_of(const std::string &text) {
  std::vector<Include> result;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::string s = trim(line);
    if (s.empty() || s[0] != '#')
      continue;
    s = trim(s.substr(1));
    if (s.rfind("include", 0) != 0)
      continue;
    s = trim(s.substr(7));
    if (s.empty() || (s[0] != '"' && s[0] != '<'))
      continue;
    const size_t close = s.find(s[0] == '"' ? '"' : '>', 1);
    if (close != std::string::npos)
      result.push_back({s.substr(1, close - 1), s[0] == '"', number});
  }
  return result;
}

std::string where(const std::string &dir, const Source &file,
                  const Include &inc) {
  return dir + "/" + file.name + ":" + std::to_string(inc.line) +
         " includes \"" + inc.path + "\"";
}

// The path of an include relative to the layered library, or "" when it
// names no file of it (a subdirectory that is not a layer folder is a
// library of its own).
std::string relative_to(const Layering &map, const std::string &path) {
  const std::string dir = map.dir + "/";
  if (path.rfind(dir, 0) != 0)
    return "";
  const std::string rel = path.substr(dir.size());
  const size_t slash = rel.find('/');
  if (slash == std::string::npos)
    return rel;
  if (map.by_folder && rel.find('/', slash + 1) == std::string::npos &&
      layer_named(map, rel.substr(0, slash)) != nullptr)
    return rel;
  return "";
}

// Every file of the layered library placed in a layer, and every upward
// include within the library allowed.
std::vector<std::string> check_layers(const Layering &map,
                                      const std::vector<Source> &files) {
  std::vector<std::string> faults;
  const std::string dir = map.dir + "/";
  for (const Source &file : files) {
    const Placement own = place_file(map, file.name);
    if (own.layer == nullptr) {
      faults.push_back(
          dir + file.name +
          (map.by_folder
               ? ": not in a folder of the layer table of ARCHITECTURE.md; "
                 "move it into the folder of its layer"
               : ": no layer of ARCHITECTURE.md matches \"" +
                     base_name(file.name) +
                     "\"; add the name or a pattern to the layer table"));
      continue;
    }
    if (!own.tie.empty())
      faults.push_back(dir + file.name + ": `" + own.pattern + "` and `" +
                       own.tie + "` place it in two layers equally; add " +
                       "its exact name to one layer");
    for (const Include &inc : includes_of(file.text)) {
      const std::string target = relative_to(map, inc.path);
      if (target.empty())
        continue;
      const Placement theirs = place_file(map, target);
      if (theirs.layer == nullptr) {
        faults.push_back(where(map.dir, file, inc) +
                         ", which no layer of ARCHITECTURE.md places");
      } else if (theirs.layer->rank > own.layer->rank &&
                 !allowed_upward(map, file.name, *own.layer, target)) {
        faults.push_back(where(map.dir, file, inc) + ": layer " +
                         own.layer->name + " may not include layer " +
                         theirs.layer->name + " above it; include a lower " +
                         "layer, or list the include with its reason " +
                         "under the allowed upward includes");
      }
    }
  }
  return faults;
}

// ------------------------------------------------------------ cycles

// Folder to folder, with the includes that make the one depend on the
// other. A .cpp sits in its header's folder, so a folder depends on what
// either of a component's files includes.
using Folder_Graph =
    std::map<std::string, std::map<std::string, std::vector<std::string>>>;

Folder_Graph folder_graph(const Layering &map,
                          const std::vector<Source> &files) {
  Folder_Graph graph;
  for (const Source &file : files) {
    const std::string from = folder_of(file.name);
    if (layer_named(map, from) == nullptr)
      continue;
    for (const Include &inc : includes_of(file.text)) {
      const std::string to = folder_of(relative_to(map, inc.path));
      if (!to.empty() && to != from && layer_named(map, to) != nullptr)
        graph[from][to].push_back(where(map.dir, file, inc));
    }
  }
  return graph;
}

// The shortest chain of folders from `from` to `to`, both included; empty
// when `to` cannot be reached.
std::vector<std::string> shortest_path(const Folder_Graph &graph,
                                       const std::string &from,
                                       const std::string &to) {
  std::map<std::string, std::string> parent{{from, ""}};
  std::vector<std::string> queue{from};
  for (size_t next = 0; next < queue.size(); ++next) {
    const std::string at = queue[next];
    if (at == to) {
      std::vector<std::string> path;
      for (std::string p = to; !p.empty(); p = parent[p])
        path.insert(path.begin(), p);
      return path;
    }
    auto edges = graph.find(at);
    if (edges == graph.end())
      continue;
    for (const auto &edge : edges->second)
      if (parent.emplace(edge.first, at).second)
        queue.push_back(edge.first);
  }
  return {};
}

// Every include cycle between the folders of a library laid out in
// folders. A cycle climbs at least once, so each one is reported at an
// upward step that a way back down closes: the includes of that step, and
// one include for each step of the way back.
std::vector<std::string> check_folder_cycles(const Layering &map,
                                             const std::vector<Source> &files) {
  std::vector<std::string> faults;
  const Folder_Graph graph = folder_graph(map, files);
  for (const auto &[from, targets] : graph) {
    for (const auto &[to, includes] : targets) {
      if (layer_named(map, to)->rank < layer_named(map, from)->rank)
        continue;
      const std::vector<std::string> back = shortest_path(graph, to, from);
      if (back.empty())
        continue;
      std::string text = "include cycle between folders " + from;
      for (const std::string &folder : back)
        text += " -> " + folder;
      text += ", closed by";
      for (const std::string &inc : includes)
        text += (&inc == &includes.front() ? " " : "; ") + inc;
      text += "; back by";
      for (size_t i = 0; i + 1 < back.size(); ++i)
        text +=
            (i == 0 ? " " : "; ") + graph.at(back[i]).at(back[i + 1]).front();
      faults.push_back(text);
    }
  }
  return faults;
}

// The library directory a path starts with (the longest one), or "".
std::string library_of(const Map &map, const std::string &path) {
  std::string best;
  for (const Library &lib : map.libraries)
    if (path.rfind(lib.dir + "/", 0) == 0 && lib.dir.size() > best.size())
      best = lib.dir;
  return best;
}

// Every include of a library's files names a library it may include.
std::vector<std::string>
check_libraries(const Map &map,
                const std::map<std::string, std::vector<Source>> &by_dir) {
  std::vector<std::string> faults;
  for (const Library &lib : map.libraries) {
    auto files = by_dir.find(lib.dir);
    if (files == by_dir.end())
      continue;
    for (const Source &file : files->second) {
      for (const Include &inc : includes_of(file.text)) {
        if (inc.quoted && inc.path.find('/') == std::string::npos) {
          faults.push_back(where(lib.dir, file, inc) +
                           ": write the library path (\"" + lib.dir + "/" +
                           inc.path + "\")");
          continue;
        }
        const std::string target = library_of(map, inc.path);
        if (target.empty())
          continue; // not one of ours
        const Layering *const layered = map.layering_of(target);
        const bool in_layer_folder = layered != nullptr && layered->by_folder &&
                                     !relative_to(*layered, inc.path).empty();
        if (!in_layer_folder &&
            inc.path.find('/', target.size() + 1) != std::string::npos)
          faults.push_back(where(lib.dir, file, inc) +
                           ": no library has that directory");
        else if (lib.may_include.count(target) == 0)
          faults.push_back(where(lib.dir, file, inc) + ": " + lib.dir +
                           " does not link against " + target);
      }
    }
  }
  return faults;
}

// ------------------------------------------------------------ the real tree

namespace fs = std::filesystem;

const fs::path source_root = QEL_SOURCE_DIR;

std::string read_file(const fs::path &path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_source(const fs::path &path) {
  const std::string ext = path.extension().string();
  return ext == ".h" || ext == ".cpp" || ext == ".inl";
}

// The sources of the library in `dir`: its own files and those of its
// subdirectories that are not libraries of their own (its layer folders).
std::vector<Source> sources_in(const Map &map, const std::string &dir) {
  std::vector<Source> files;
  std::error_code ec;
  for (const fs::directory_entry &entry :
       fs::directory_iterator(source_root / dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && is_source(entry.path())) {
      files.push_back({name, read_file(entry.path())});
    } else if (entry.is_directory() &&
               library_of(map, dir + "/" + name + "/x.h") ==
                   library_of(map, dir + "/x.h")) {
      for (const fs::directory_entry &inner :
           fs::directory_iterator(entry.path(), ec))
        if (inner.is_regular_file() && is_source(inner.path()))
          files.push_back({name + "/" + inner.path().filename().string(),
                           read_file(inner.path())});
    }
  }
  std::sort(files.begin(), files.end(),
            [](const Source &a, const Source &b) { return a.name < b.name; });
  return files;
}

class Include_Layering : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string text = read_file(source_root / "ARCHITECTURE.md");
    ASSERT_FALSE(text.empty()) << "cannot read ARCHITECTURE.md";
    map_ = read_map(text);
    for (const std::string &error : map_.errors)
      ADD_FAILURE() << "ARCHITECTURE.md: " << error;
  }

  static void report(const std::vector<std::string> &faults) {
    for (const std::string &fault : faults)
      ADD_FAILURE() << fault;
  }

  Map map_;
};

// The layered libraries: every file of `dir` in a layer of its table.
void check_layered(const Map &map, const std::string &dir, size_t at_least) {
  const Layering *const layering = map.layering_of(dir);
  ASSERT_NE(nullptr, layering) << "ARCHITECTURE.md has no layers of " << dir;
  const std::vector<Source> files = sources_in(map, dir);
  ASSERT_GT(files.size(), at_least);
  for (const std::string &fault : check_layers(*layering, files))
    ADD_FAILURE() << fault;
}

TEST_F(Include_Layering, EveryQelFileIncludesOnlyItsOwnOrLowerLayers) {
  check_layered(map_, "qel", 100);
}

TEST_F(Include_Layering, EveryZotFileIncludesOnlyItsOwnOrLowerLayers) {
  check_layered(map_, "zot", 100);
  const Layering *const layering = map_.layering_of("zot");
  ASSERT_NE(nullptr, layering);
  EXPECT_TRUE(layering->by_folder);
  for (const Layer &layer : layering->layers)
    EXPECT_TRUE(fs::is_directory(source_root / "zot" / layer.name))
        << "zot/" << layer.name << " is in the layer table but not in the tree";
}

// No include cycle runs between the folders of libZOT's core, not even
// through a row of the allowed upward includes: a lower folder reaches an
// upper one through a slot or an interface it declares. Each failure names
// the folders of the cycle, the upward includes that close it and one
// include of each step of the way back.
TEST_F(Include_Layering, NoZotFolderClosesAnIncludeCycle) {
  const Layering *const layering = map_.layering_of("zot");
  ASSERT_NE(nullptr, layering);
  const std::vector<Source> files = sources_in(map_, "zot");
  ASSERT_GT(files.size(), 100u);
  report(check_folder_cycles(*layering, files));
}

TEST_F(Include_Layering, EveryLibraryIncludesOnlyWhatItLinksAgainst) {
  std::map<std::string, std::vector<Source>> by_dir;
  for (const Library &lib : map_.libraries) {
    EXPECT_TRUE(fs::is_directory(source_root / lib.dir))
        << lib.dir << " is in the map but not in the tree";
    by_dir[lib.dir] = sources_in(map_, lib.dir);
  }
  report(check_libraries(map_, by_dir));
}

TEST_F(Include_Layering, TheMapNamesEachLibraryAndOrdersTheLayers) {
  EXPECT_EQ(8u, map_.libraries.size());
  ASSERT_EQ(2u, map_.layerings.size());
  for (const Layering &layering : map_.layerings)
    EXPECT_GE(layering.layers.size(), 6u) << layering.library;
  // A library never includes one that is not in the map.
  for (const Library &lib : map_.libraries)
    for (const std::string &dir : lib.may_include)
      EXPECT_FALSE(library_of(map_, dir + "/x.h").empty())
          << lib.dir << " may include unknown " << dir;
}

// ------------------------------------------------------------ the checker

const char *const small_map = R"(
| Library | Directory | May include |
|---|---|---|
| low | `base` | `base` |
| high | `top` | `top`, `base` |
| deeper | `top/sub` | `top/sub`, `top`, `base` |

## The layers of low

| Rank | Layer | Block | Files |
|---|---|---|---|
| 1 | `low` | the bottom | `Low*`, `Ab*` |
| 2 | `mid` | the middle | `Mid*`, `*Thing*`, `*Ab` |
| 3 | `high` | the top | `High*`, `Mid_High` |

## Allowed upward includes in low

| File | May also include | Why |
|---|---|---|
| `Low_Logs.cpp` | `High_Log` | a source file may |
| `mid` | `High_Macros` | a whole layer may |
| `Low_Any.cpp` | `high` | a layer as the target |

## The layers of high

| Rank | Layer | Block | Files |
|---|---|---|---|
| 1 | `bottom` | | `Low*`, `Mid*` |
| 2 | `upper` | | `Up*` |
)";

// The layers of low, the first library of the small map.
const Layering &low_layers(const Map &map) {
  return *map.layering_of("base");
}

struct Layer_Case {
  const char *file;
  const char *include; // "" for none
  const char *fault;   // a part of the one expected fault, "" for none
};

void PrintTo(const Layer_Case &c, std::ostream *os) {
  *os << c.file << (*c.include != '\0' ? "=>" : "") << c.include;
}

class Include_Checker : public ::testing::TestWithParam<Layer_Case> {};

// Checks a one-line file `c.file` that includes "<library>/<c.include>.h"
// (nothing when the include is empty): no fault when `c.fault` is empty,
// else exactly one, holding `c.fault`.
void expect_fault(const Layering &layering, const char *library,
                  const Layer_Case &c) {
  std::string text = "// a file\n";
  if (*c.include != '\0')
    text += std::string("#include \"") + library + "/" + c.include + ".h\"\n";
  const std::vector<std::string> faults =
      check_layers(layering, {{c.file, text}});
  if (*c.fault == '\0') {
    EXPECT_TRUE(faults.empty()) << faults.front();
    return;
  }
  ASSERT_EQ(1u, faults.size());
  EXPECT_NE(std::string::npos, faults[0].find(c.fault)) << faults[0];
}

TEST_P(Include_Checker, FindsWhatTheMapForbids) {
  const Layer_Case c = GetParam();
  const Map map = read_map(small_map);
  ASSERT_TRUE(map.errors.empty()) << map.errors.front();
  expect_fault(low_layers(map), "base", c);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Include_Checker,
    ::testing::Values(
        // Down and sideways are free; up is named with file and include.
        Layer_Case{"Mid_A.cpp", "Low_B", ""},
        Layer_Case{"Mid_A.cpp", "Mid_B", ""},
        Layer_Case{"Low_A.h", "Mid_B",
                   "base/Low_A.h:2 includes \"base/Mid_B.h\": layer low may "
                   "not include layer mid"},
        // An allowed upward include holds for what it names only.
        Layer_Case{"Low_Logs.cpp", "High_Log", ""},
        Layer_Case{"Low_Logs.h", "High_Log", "layer low may not include"},
        Layer_Case{"Low_Logs.cpp", "High_Other", "layer low may not include"},
        Layer_Case{"Mid_X.h", "High_Macros", ""},
        Layer_Case{"Low_Any.cpp", "High_Z", ""},
        // Exact names beat patterns; more fixed characters beat fewer.
        Layer_Case{"Mid_High.h", "High_A", ""},
        Layer_Case{"Low_Thing.h", "Mid_A", ""},
        // A name no pattern places, as a file or as an include.
        Layer_Case{"Unknown.h", "",
                   "no layer of ARCHITECTURE.md matches \"Unknown\""},
        Layer_Case{"Mid_A.h", "Nowhere", "which no layer"},
        // Two layers placing a name equally is a fault of the map.
        Layer_Case{"AbAb.h", "", "place it in two layers equally"}));

const char *const folder_map = R"(
| Library | Directory | May include |
|---|---|---|
| core | `core` | `core` |
| addon | `core/addon` | `core/addon`, `core` |

## The folders of core

| Rank | Folder | Building block |
|---|---|---|
| 1 | `a` | the bottom |
| 2 | `b` | the middle |
| 3 | `c` | the top |

## Allowed upward includes in core

| File | May also include | Why |
|---|---|---|
| `a/Low_Logs.cpp` | `c/High_Log` | a source file may |
| `b` | `c/High_Macros` | a whole folder may |
| `a/Any*` | `b` | a folder as the target |
)";

class Folder_Checker : public ::testing::TestWithParam<Layer_Case> {};

TEST_P(Folder_Checker, PlacesAFileByItsFolder) {
  const Layer_Case c = GetParam();
  const Map map = read_map(folder_map);
  ASSERT_TRUE(map.errors.empty()) << map.errors.front();
  const Layering *const core = map.layering_of("core");
  ASSERT_NE(nullptr, core);
  ASSERT_TRUE(core->by_folder);
  expect_fault(*core, "core", c);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Folder_Checker,
    ::testing::Values(
        // Down and sideways are free, whatever the names; up is named with
        // the file and the include.
        Layer_Case{"b/High_B.cpp", "a/Low_A", ""},
        Layer_Case{"b/Mid_A.cpp", "b/High_C", ""},
        Layer_Case{"a/Low_A.h", "b/Mid_B",
                   "core/a/Low_A.h:2 includes \"core/b/Mid_B.h\": layer a may "
                   "not include layer b"},
        // An allowed upward include holds for what it names only.
        Layer_Case{"a/Low_Logs.cpp", "c/High_Log", ""},
        Layer_Case{"a/Low_Logs.h", "c/High_Log", "layer a may not include"},
        Layer_Case{"a/Low_Logs.cpp", "b/High_Log", "layer a may not include"},
        Layer_Case{"b/X.h", "c/High_Macros", ""},
        Layer_Case{"a/Any_Z.cpp", "b/Whatever", ""},
        Layer_Case{"a/Any_Z.cpp", "c/Whatever", "layer a may not include"},
        // A file outside the folders, as a file or as an include.
        Layer_Case{"Loose.h", "", "core/Loose.h: not in a folder"},
        Layer_Case{"d/Else.h", "", "core/d/Else.h: not in a folder"},
        Layer_Case{"b/Mid_A.h", "Loose", "which no layer"},
        // A folder that is a library of its own is not a layer.
        Layer_Case{"a/Low_A.h", "addon/Thing", ""}));

struct Cycle_Case {
  const char *name;
  std::vector<Source> files;
  std::vector<std::string> faults; // a part of each expected fault
};

void PrintTo(const Cycle_Case &c, std::ostream *os) {
  *os << c.name;
}

class Folder_Cycles : public ::testing::TestWithParam<Cycle_Case> {};

TEST_P(Folder_Cycles, AreReportedWithTheIncludesThatCloseThem) {
  const Cycle_Case &c = GetParam();
  const Map map = read_map(folder_map);
  ASSERT_TRUE(map.errors.empty()) << map.errors.front();
  const std::vector<std::string> faults =
      check_folder_cycles(*map.layering_of("core"), c.files);
  ASSERT_EQ(c.faults.size(), faults.size())
      << (faults.empty() ? "" : faults.front());
  for (size_t i = 0; i < faults.size(); ++i)
    EXPECT_NE(std::string::npos, faults[i].find(c.faults[i])) << faults[i];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Folder_Cycles,
    ::testing::Values(
        // The headers alone have no cycle; a .cpp counts with its header.
        Cycle_Case{"SourceWithItsHeader",
                   {{"a/A.h", ""},
                    {"a/A.cpp", "#include \"core/b/B.h\"\n"},
                    {"b/B.h", ""},
                    {"b/B.cpp", "#include \"core/a/A.h\"\n"}},
                   {"include cycle between folders a -> b -> a, closed by "
                    "core/a/A.cpp:1 includes \"core/b/B.h\"; back by "
                    "core/b/B.cpp:1 includes \"core/a/A.h\""}},
        // Upward alone is no cycle.
        Cycle_Case{"UpwardWithoutWayBack",
                   {{"a/A.cpp", "#include \"core/c/C.h\"\n"},
                    {"c/C.h", ""},
                    {"b/B.h", "#include \"core/a/A.h\"\n"}},
                   {}},
        // The way back is the shortest, through the middle folder.
        Cycle_Case{"ThroughThreeFolders",
                   {{"a/A.cpp", "#include \"core/c/C.h\"\n"
                                "#include \"core/c/D.h\"\n"},
                    {"c/C.h", "#include \"core/b/B.h\"\n"},
                    {"b/B.h", "#include \"core/a/A.h\"\n"}},
                   {"folders a -> c -> b -> a, closed by core/a/A.cpp:1 "
                    "includes \"core/c/C.h\"; core/a/A.cpp:2 includes "
                    "\"core/c/D.h\"; back by core/c/C.h:1 includes "
                    "\"core/b/B.h\"; core/b/B.h:1 includes \"core/a/A.h\""}},
        // Each upward step on a cycle is reported, not just the first.
        Cycle_Case{"TwoCycles",
                   {{"a/A.cpp", "#include \"core/b/B.h\"\n"},
                    {"b/B.cpp", "#include \"core/a/A.h\"\n"
                                "#include \"core/c/C.h\"\n"},
                    {"c/C.cpp", "#include \"core/b/B.h\"\n"}},
                   {"folders a -> b -> a", "folders b -> c -> b"}},
        // Includes of other libraries and within a folder make no edges.
        Cycle_Case{"OtherLibrariesAndOwnFolder",
                   {{"a/A.cpp", "#include \"core/addon/X.h\"\n"
                                "#include \"core/a/B.h\"\n"
                                "#include <vector>\n"}},
                   {}}));

TEST(Include_Checker_Libraries, FindsIncludesOfLibrariesNotLinkedAgainst) {
  const Map map = read_map(small_map);
  ASSERT_TRUE(map.errors.empty());
  const std::map<std::string, std::vector<Source>> tree = {
      {"base",
       {{"A.h", "#include \"base/B.h\"\n#include <vector>\n"},
        {"C.cpp", "#include \"top/D.h\"\n"},
        {"E.cpp", "#include \"F.h\"\n"}}},
      {"top",
       {{"G.h", "#include <base/B.h>\n#include \"top/sub/H.h\"\n"},
        {"I.h", "#include \"top/nowhere/J.h\"\n"}}},
      {"top/sub", {{"K.h", "#include \"top/L.h\"\n#include \"base/M.h\"\n"}}}};
  const std::vector<std::string> faults = check_libraries(map, tree);
  ASSERT_EQ(4u, faults.size());
  EXPECT_NE(std::string::npos,
            faults[0].find("base/C.cpp:1 includes \"top/D.h\": base does not "
                           "link against top"));
  EXPECT_NE(std::string::npos, faults[1].find("write the library path"));
  EXPECT_NE(std::string::npos,
            faults[2].find("top/G.h:2 includes \"top/sub/H.h\": top does not "
                           "link against top/sub"));
  EXPECT_NE(std::string::npos, faults[3].find("no library has that directory"));
}

TEST(Include_Checker_Libraries, KeepsTheLayersOfEachLibraryApart) {
  const Map map = read_map(small_map);
  ASSERT_TRUE(map.errors.empty()) << map.errors.front();
  ASSERT_EQ(2u, map.layerings.size());
  const Layering *const high = map.layering_of("top");
  ASSERT_NE(nullptr, high);
  EXPECT_EQ(nullptr, map.layering_of("top/sub"));
  // Placed by high's own table; includes of other libraries, its
  // subdirectories among them, are the library check's business.
  EXPECT_TRUE(check_layers(*high, {{"Up_A.h", "#include \"top/Mid_B.h\"\n"
                                              "#include \"top/sub/Up_C.h\"\n"
                                              "#include \"base/High_D.h\"\n"}})
                  .empty());
  // low's allowed upward includes do not hold in high.
  const std::vector<std::string> faults =
      check_layers(*high, {{"Low_Logs.cpp", "#include \"top/Up_Log.h\"\n"}});
  ASSERT_EQ(1u, faults.size());
  EXPECT_NE(std::string::npos,
            faults[0].find("top/Low_Logs.cpp:1 includes \"top/Up_Log.h\": "
                           "layer bottom may not include layer upper"))
      << faults[0];
}

TEST(Include_Checker_Map, ReportsFaultsOfTheMapItself) {
  const Map map = read_map(R"(
| Library | Directory | May include |
|---|---|---|
| lib | `d` | `d` |
| lib2 | `e` | `e` |

# lib

| Rank | Layer | Block | Files |
|---|---|---|---|
| 1 | `a` | | `A*` |
| 1 | `b` | | `A*` |
| x | `c` | | `C*` |

# elsewhere

| File | May also include | Why |
|---|---|---|
| `A` | `C` | no library's |

# lib and lib2

| File | May also include | Why |
|---|---|---|
)");
  ASSERT_EQ(5u, map.errors.size());
  EXPECT_NE(std::string::npos, map.errors[0].find("repeats a rank"));
  EXPECT_NE(std::string::npos, map.errors[1].find("listed twice"));
  EXPECT_NE(std::string::npos, map.errors[2].find("without a rank"));
  EXPECT_NE(
      std::string::npos,
      map.errors[3].find("under \"# elsewhere\", which names no library"));
  EXPECT_NE(std::string::npos, map.errors[4].find("names several libraries"));

  const Map bare = read_map("| Library | Directory | May include |\n");
  ASSERT_EQ(2u, bare.errors.size());
  EXPECT_NE(std::string::npos, bare.errors[0].find("no layer table"));
  EXPECT_NE(std::string::npos, bare.errors[1].find("no library table"));
}

TEST(Include_Checker_Map, ReadsIncludeLinesAsTheCompilerWould) {
  const std::vector<Include> found =
      includes_of("#include \"qel/A.h\"\n"
                  "  #  include <qel/B.h> // note\n"
                  "// #include \"qel/C.h\" is a comment\n"
                  "#define X \"qel/D.h\"\n"
                  "#include MACRO\n");
  ASSERT_EQ(2u, found.size());
  EXPECT_EQ("qel/A.h", found[0].path);
  EXPECT_TRUE(found[0].quoted);
  EXPECT_EQ("qel/B.h", found[1].path);
  EXPECT_FALSE(found[1].quoted);
  EXPECT_EQ(2, found[1].line);
}

} // namespace
