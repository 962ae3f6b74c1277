// SPDX-License-Identifier: Apache-2.0
#include "jimage_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "format.h"

namespace {

// Builds a jimage file in memory and records where its parts landed, so that tests can find and
// patch them. BuildImage derives directory and package entries from the resource names, stores
// each content, and writes one location record per name. Directory contents hold location offsets,
// so they are reserved as zeros first and filled in a second pass. A seeded hash then gives every
// name a slot of its own, and the header, tables and contents are joined last. All names share one
// string table, which has to be complete before it is copied out.
uint32_t Hash(const std::string& bytes, uint32_t seed) {
  uint32_t h = seed;
  for (char c : bytes) h = (h * 0x01000193u) ^ static_cast<uint8_t>(c);
  return h & 0x7FFFFFFF;
}

struct Parts {
  std::string module, parent, base, extension;
};

// /m/a/b/c.d -> m, a/b, c, d; a directory's whole tail is its base.
Parts Split(const std::string& name) {
  Parts parts;
  if (name == "/modules" || name == "/packages") {
    parts.base = name;
    return parts;
  }
  // The name needs a leading slash and a second one after the module.
  // "/java.base/java/lang/Object.class" has it at 10 and splits into java.base, java/lang, Object
  // and class.
  const size_t second = name.find('/', 1);
  parts.module = name.substr(1, second - 1);
  std::string rest = name.substr(second + 1);
  if (parts.module == "modules" || parts.module == "packages") {
    parts.base = rest;
    return parts;
  }
  const size_t slash = rest.rfind('/');
  if (slash != std::string::npos) {
    parts.parent = rest.substr(0, slash);
    rest = rest.substr(slash + 1);
  }
  // The directory is already cut off, so a dot in a directory name cannot be taken for an
  // extension. The last dot counts: "x.tar.gz" gives base "x.tar" and extension "gz".
  const size_t dot = rest.rfind('.');
  parts.base = dot == std::string::npos ? rest : rest.substr(0, dot);
  if (dot != std::string::npos) parts.extension = rest.substr(dot + 1);
  return parts;
}

class Strings {
 public:
  // The leading zero byte makes offset 0 the empty string. Add relies on it for empty text, and
  // location records drop values of 0, so a missing parent or extension takes no space there.
  Strings() { _table.push_back(0); }
  uint32_t Add(const std::string& text) {
    if (text.empty()) return 0;
    auto found = _offsets.find(text);
    // Equal texts share one offset, and offsets handed out earlier stay valid because the table
    // only grows at its end.
    if (found != _offsets.end()) return found->second;
    const auto at = static_cast<uint32_t>(_table.size());
    _table.insert(_table.end(), text.begin(), text.end());
    _table.push_back(0);
    _offsets[text] = at;
    return at;
  }
  const std::vector<uint8_t>& Table() const { return _table; }
  const std::map<std::string, uint32_t>& Offsets() const { return _offsets; }

 private:
  std::vector<uint8_t> _table;
  std::map<std::string, uint32_t> _offsets;
};

// The top bit marks a shortened number and the next two bits give its length in bytes: 300 is
// 0x12C and becomes C1 2C. From 2^21 on, four plain bytes are written, so v has to stay below 2^31
// or its own top bit would look like the mark. The order is high byte first, whatever the image
// uses.
void PutCompressedInt(std::vector<uint8_t>* out, uint32_t v) {
  if (v < (1u << 5)) {
    out->push_back(static_cast<uint8_t>(0xA0 | v));
  } else if (v < (1u << 13)) {
    out->insert(out->end(), {static_cast<uint8_t>(0xC0 | (v >> 8)), static_cast<uint8_t>(v)});
  } else if (v < (1u << 21)) {
    out->insert(out->end(), {static_cast<uint8_t>(0xE0 | (v >> 16)), static_cast<uint8_t>(v >> 8),
                             static_cast<uint8_t>(v)});
  } else {
    out->insert(out->end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                             static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  }
}

// A method descriptor whose every 'L' starts a class name up to ';', as a
// skeleton ("(L;I)V") and its names; false for any other text.
bool SplitDescriptor(const std::string& text, std::string* skeleton,
                     std::vector<std::string>* names) {
  if (text.empty() || text[0] != '(') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    *skeleton += text[i];
    if (text[i] != 'L') continue;
    const size_t end = text.find(';', i);
    // The outputs may be partly filled at this point. ShareStrings ignores both when the result is
    // false and stores the text whole.
    if (end == std::string::npos) return false;
    names->push_back(text.substr(i + 1, end - i - 1));
    // The loop's increment then lands on the ';', which the next round copies. In "(La/B;I)V" the
    // 'L' is at 1 and the ';' at 5, so i becomes 4, the name is "a/B" and the skeleton ends as
    // "(L;I)V".
    i = end - 1;
  }
  // A descriptor such as "()V" has no names to share and is stored like any other text.
  return !names->empty();
}

// The class file with every Utf8 entry replaced: a method descriptor with
// class names by tag 25, anything else by tag 23.
std::vector<uint8_t> ShareStrings(const std::vector<uint8_t>& cls, Strings* strings) {
  // Magic, versions and pool count are copied as they are, since each entry is replaced by exactly
  // one entry and the indices stay the same. The input must hold at least these 10 bytes.
  std::vector<uint8_t> out(cls.begin(), cls.begin() + 10);
  const uint32_t count = (uint32_t{cls[8]} << 8) | cls[9];
  size_t at = 10;
  for (uint32_t i = 1; i < count; ++i) {
    const uint8_t tag = cls.at(at);
    if (tag != zobr::kConstantUtf8) {
      const uint32_t stored = zobr::LayoutOfTag(tag).stored;
      // Without a stored length there is no way to find the next entry, so the writer stops
      // instead of producing a damaged image.
      if (stored == 0) {
        std::fprintf(stderr, "jimage_writer: constant-pool tag %u cannot be shared\n", tag);
        std::abort();
      }
      out.insert(out.end(), cls.begin() + at, cls.begin() + at + stored);
      at += stored;
      // Long and Double use up two indices but have one entry in the bytes, so the second index
      // has nothing to read.
      if (zobr::TakesTwoSlots(tag)) ++i;
      continue;
    }
    const size_t length = (size_t{cls.at(at + 1)} << 8) | cls.at(at + 2);
    const std::string text(cls.begin() + at + 3, cls.begin() + at + 3 + length);
    at += 3 + length;
    std::string skeleton;
    std::vector<std::string> names;
    if (!SplitDescriptor(text, &skeleton, &names)) {
      out.push_back(23);
      PutCompressedInt(&out, strings->Add(text));
      continue;
    }
    // The run is collected apart because its length in bytes, not the number of names, is written
    // before it.
    std::vector<uint8_t> run;
    for (const std::string& name : names) {
      const size_t slash = name.rfind('/');
      const bool packaged = slash != std::string::npos;
      // "java/lang/String" is stored as "java/lang" and "String", so classes of one package share
      // its text. A name without a package gets offset 0.
      PutCompressedInt(&run, strings->Add(packaged ? name.substr(0, slash) : ""));
      PutCompressedInt(&run, strings->Add(packaged ? name.substr(slash + 1) : name));
    }
    out.push_back(25);
    PutCompressedInt(&out, strings->Add(skeleton));
    PutCompressedInt(&out, static_cast<uint32_t>(run.size()));
    out.insert(out.end(), run.begin(), run.end());
  }
  out.insert(out.end(), cls.begin() + at, cls.end());
  return out;
}

class Writer {
 public:
  explicit Writer(bool big) : _big(big) {}
  void U1(std::vector<uint8_t>* out, uint8_t v) const { out->push_back(v); }
  void U4(std::vector<uint8_t>* out, uint32_t v) const { N(out, v, 4); }
  void N(std::vector<uint8_t>* out, uint64_t v, int n) const {
    // n is the width in bytes: 0x01020304 with n of 4 gives 01 02 03 04 in a big-endian image and
    // 04 03 02 01 otherwise.
    for (int i = 0; i < n; ++i)
      out->push_back(static_cast<uint8_t>(v >> (8 * (_big ? n - 1 - i : i))));
  }

 private:
  bool _big;
};

}  // namespace

void BuiltImage::PutU4(size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * (bigEndian ? 3 - i : i)));
}

uint32_t BuiltImage::Bucket(const std::string& name) const {
  // The seed and the modulus have to match those BuildImage uses to fill its buckets, or the
  // result would name the wrong redirect entry.
  return Hash(name, 0x01000193) % tableLength;
}

uint32_t BuiltImage::U4(size_t at) const {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{bytes.at(at + i)} << (8 * (bigEndian ? 3 - i : i));
  return value;
}

BuiltImage BuildImage(const std::vector<ImageResource>& given, bool bigEndian) {
  const Writer w(bigEndian);
  std::vector<ImageResource> resources = given;
  // Names must be distinct. Two equal names hash alike under every seed, so the slot search
  // further down would never end.
  std::sort(resources.begin(), resources.end(),
            [](const ImageResource& a, const ImageResource& b) { return a.name < b.name; });

  // The directories: /modules/m[/dirs] with their children, /packages/p
  // with (flag, module) records, and the two roots.
  std::map<std::string, std::set<std::string>> children;            // directory -> child names
  std::map<std::string, std::map<std::string, uint32_t>> packages;  // package -> module -> flag
  // Indexing creates both roots even when no resource is given, so there are always at least two
  // items and the table length is never 0.
  children["/modules"];
  children["/packages"];
  for (const ImageResource& r : resources) {
    const Parts parts = Split(r.name);
    std::string dir = "/modules/" + parts.module;
    children["/modules"].insert(dir);
    std::string child = r.name;
    std::vector<std::string> segments;
    for (size_t start = 0; !parts.parent.empty();) {
      const size_t slash = parts.parent.find('/', start);
      segments.push_back(parts.parent.substr(start, slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    std::string package;
    for (size_t i = 0; i < segments.size(); ++i) {
      const std::string sub = dir + "/" + segments[i];
      children[dir].insert(sub);
      dir = sub;
      package += (i ? "." : "") + segments[i];
      // emplace leaves an existing flag alone, so a 0 is never turned back into 1. For
      // /m/a/b/C.class, package a gets 1 and a.b gets 0, meaning that it holds a resource itself;
      // a later /m/a/D.class turns a to 0 as well.
      auto& flag = packages[package].emplace(parts.module, 1).first->second;
      if (i + 1 == segments.size()) flag = 0;
    }
    children[dir].insert(r.name);
  }
  for (const auto& p : packages) children["/packages"].insert("/packages/" + p.first);

  // Every name the image holds, and its stored bytes.
  Strings strings;
  const uint32_t zip = strings.Add("zip"), sharing = strings.Add("compact-cp");
  struct Item {
    std::string name;
    std::vector<uint8_t> stored;
    uint64_t size = 0;
    bool compressed = false;
  };
  std::vector<Item> items;
  for (const ImageResource& r : resources) {
    Item item{r.name, r.bytes, r.bytes.size(), r.stored != ImageResource::Stored::kPlain};
    if (item.compressed) {
      std::vector<uint8_t> body;
      if (r.stored == ImageResource::Stored::kZip) {
        // compressBound gives the largest possible output. compress2 then sets n to the real
        // length, and the second resize cuts the buffer to it.
        uLongf n = compressBound(static_cast<uLong>(r.bytes.size()));
        body.resize(n);
        compress2(body.data(), &n, r.bytes.data(), static_cast<uLong>(r.bytes.size()), 6);
        body.resize(n);
      } else {
        body = ShareStrings(r.bytes, &strings);
      }
      item.stored.clear();
      // A stored header of 29 bytes goes before the body: its fields take 4, 8, 8, 4, 4 and 1
      // bytes. The two sizes are those of the body and of the original, and the fourth field is
      // the string offset of the method's name.
      w.U4(&item.stored, 0xCAFEFAFA);
      w.N(&item.stored, body.size(), 8);
      w.N(&item.stored, r.bytes.size(), 8);
      w.U4(&item.stored, r.stored == ImageResource::Stored::kZip ? zip : sharing);
      w.U4(&item.stored, 0xFFFFFFFF);
      w.U1(&item.stored, 1);
      item.stored.insert(item.stored.end(), body.begin(), body.end());
    }
    items.push_back(std::move(item));
  }
  std::vector<std::string> directories;
  for (const auto& d : children) directories.push_back(d.first);
  for (const auto& p : packages) directories.push_back("/packages/" + p.first);
  std::sort(directories.begin(), directories.end());
  for (const std::string& d : directories) {
    Item item{d, {}, 0, false};
    const auto p = d.rfind("/packages/", 0) == 0 ? packages.find(d.substr(10)) : packages.end();
    // A package holds 8 bytes for each module, its flag and its name offset; any other directory
    // holds 4 bytes for each child. The size has to equal what the later pass writes, since
    // content offsets are fixed from these zeros.
    item.size = p != packages.end() ? 8 * p->second.size() : 4 * children[d].size();
    item.stored.resize(item.size);
    items.push_back(std::move(item));
  }

  // Locations, once every content offset is known; then the directories'
  // contents, which hold the locations' offsets.
  std::vector<uint8_t> content, locations(1, 0);
  std::map<std::string, uint32_t> locationOf;
  std::map<std::string, size_t> contentOf, sizeOf;
  for (Item& item : items) {
    contentOf[item.name] = content.size();
    const Parts parts = Split(item.name);
    // The position in the array is the attribute kind, and kind 0 is the end mark. A plain item
    // has 0 as its compressed size, so that attribute is left out.
    const uint64_t values[8] = {0,
                                strings.Add(parts.module),
                                strings.Add(parts.parent),
                                strings.Add(parts.base),
                                strings.Add(parts.extension),
                                content.size(),
                                item.compressed ? item.stored.size() : 0,
                                item.size};
    locationOf[item.name] = static_cast<uint32_t>(locations.size());
    for (uint8_t kind = 1; kind < 8; ++kind) {
      if (values[kind] == 0) continue;
      int width = 1;
      while (width < 8 && (values[kind] >> (8 * width)) != 0) ++width;
      // The kind goes in the upper five bits and the width less one in the lower three. A size of
      // 300 is kind 7 in two bytes: 39 01 2C. The value has its high byte first in either byte
      // order.
      locations.push_back(static_cast<uint8_t>(kind << 3 | (width - 1)));
      for (int i = width - 1; i >= 0; --i)
        locations.push_back(static_cast<uint8_t>(values[kind] >> (8 * i)));
    }
    // Kinds start at 1, so a leading byte is at least 8 and cannot be mistaken for this end mark.
    locations.push_back(0);
    sizeOf[item.name] = locations.size() - locationOf[item.name];
    content.insert(content.end(), item.stored.begin(), item.stored.end());
  }
  for (const Item& item : items) {
    std::vector<uint8_t> list;
    if (item.name.rfind("/packages/", 0) == 0) {
      for (const auto& m : packages[item.name.substr(10)]) {
        w.U4(&list, m.second);
        w.U4(&list, strings.Add(m.first));
      }
    } else if (children.count(item.name)) {
      // Every child has a location by now, and at() would throw if one were missing. The set keeps
      // the children sorted by name.
      for (const std::string& child : children[item.name]) w.U4(&list, locationOf.at(child));
    }
    std::copy(list.begin(), list.end(),
              content.begin() + static_cast<std::ptrdiff_t>(contentOf[item.name]));
  }
  // These eight bytes follow the last item's content, so no location record covers them.
  w.U4(&content, locationOf["/modules"]);
  w.U4(&content, locationOf["/packages"]);

  // The perfect hash: buckets of several names first, each given the
  // first seed that puts all its names in free slots; then every bucket of
  // one name its slot directly.
  const auto count = static_cast<uint32_t>(items.size());
  std::vector<std::vector<std::string>> buckets(count);
  for (const Item& item : items) buckets[Hash(item.name, 0x01000193) % count].push_back(item.name);
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  // Large buckets are the hardest to place, so they go first, while most slots are free. The
  // stable sort keeps the result the same from run to run.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return buckets[a].size() > buckets[b].size(); });
  std::vector<int32_t> redirect(count, 0);
  std::vector<std::string> slots(count);
  std::vector<bool> taken(count, false);
  for (uint32_t b : order) {
    if (buckets[b].size() < 2) continue;
    for (int32_t seed = 1;; ++seed) {
      std::vector<uint32_t> chosen;
      for (const std::string& name : buckets[b]) {
        const uint32_t s = Hash(name, static_cast<uint32_t>(seed)) % count;
        // A collision leaves chosen short, which the size check below turns into a try with the
        // next seed. Slots are marked as taken once the whole bucket fits, so a failed try leaves
        // nothing to undo.
        if (taken[s] || std::find(chosen.begin(), chosen.end(), s) != chosen.end()) break;
        chosen.push_back(s);
      }
      if (chosen.size() != buckets[b].size()) continue;
      for (size_t i = 0; i < chosen.size(); ++i) {
        taken[chosen[i]] = true;
        slots[chosen[i]] = buckets[b][i];
      }
      redirect[b] = seed;
      break;
    }
  }
  // There are as many slots as names, so the scan finds a free one for each bucket that is left.
  uint32_t free = 0;
  for (uint32_t b : order) {
    if (buckets[b].size() != 1) continue;
    while (taken[free]) ++free;
    taken[free] = true;
    slots[free] = buckets[b][0];
    // A negative entry names the slot directly, -1 for slot 0 and -6 for slot 5. A positive one is
    // a seed, and 0 is left for an empty bucket.
    redirect[b] = -1 - static_cast<int32_t>(free);
  }

  BuiltImage image;
  image.bigEndian = bigEndian;
  image.tableLength = count;
  std::vector<uint8_t> table = strings.Table();
  image.locationsSize = static_cast<uint32_t>(locations.size());
  image.stringsSize = static_cast<uint32_t>(table.size());
  std::vector<uint8_t>& out = image.bytes;
  for (uint32_t v :
       {0xCAFEDADAu, 0x00010000u, 0u, count, count, image.locationsSize, image.stringsSize})
    w.U4(&out, v);
  // Seven words come before this, so the redirect table starts at 28, the offsets at 28 + 4 x
  // count and the locations at 28 + 8 x count.
  image.redirectAt = out.size();
  for (int32_t r : redirect) w.U4(&out, static_cast<uint32_t>(r));
  image.offsetsAt = out.size();
  for (uint32_t s = 0; s < count; ++s) w.U4(&out, locationOf.at(slots[s]));
  image.locationsAt = out.size();
  out.insert(out.end(), locations.begin(), locations.end());
  image.stringsAt = out.size();
  out.insert(out.end(), table.begin(), table.end());
  image.indexSize = out.size();
  out.insert(out.end(), content.begin(), content.end());
  for (uint32_t s = 0; s < count; ++s) image.slot[slots[s]] = s;
  // Recorded from the start of the file, while the offsets table holds the same positions counted
  // from locationsAt.
  for (const auto& l : locationOf) image.location[l.first] = image.locationsAt + l.second;
  image.locationSize = sizeOf;
  for (const Item& item : items) {
    if (item.name.rfind("/modules", 0) == 0 || item.name.rfind("/packages", 0) == 0) continue;
    image.content[item.name] = image.indexSize + contentOf[item.name];
    image.stored[item.name] = item.stored.size();
  }
  // These offsets count from stringsAt, not from the start of the file.
  image.string = strings.Offsets();
  return image;
}
