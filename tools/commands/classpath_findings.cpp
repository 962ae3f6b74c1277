// SPDX-License-Identifier: Apache-2.0
#include "classpath_findings.h"

#include <cstring>

#include "command.h"
#include "java_text.h"

namespace zobr::cli::classpath {

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kNote: return "note";
    case Severity::kWarning: return "warning";
    default: return "error";
  }
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kUnreadable: return "unreadable";
    case Kind::kVersion: return "version";
    case Kind::kMissing: return "missing";
    case Kind::kRemoval: return "removal";
    case Kind::kWrongName: return "wrong-name";
    case Kind::kMultiRelease: return "multi-release";
    case Kind::kModuleInfo: return "module-info";
    case Kind::kDuplicate: return "duplicate";
    case Kind::kDuplicateResource: return "duplicate-resource";
    case Kind::kSplitPackage: return "split-package";
    default: return "jdk-package";
  }
}

std::string Show(const std::string& text) {
  return EscapeText(reinterpret_cast<const uint8_t*>(text.data()),
                    static_cast<uint32_t>(text.size()));
}

namespace {

class Printer {
 public:
  Printer(const RunOptions& options) : _options(options) {}
  void Print(const Finding& f, std::string* out) const {
    if (_options.json)
      Json(f, out);
    else
      Text(f, out);
  }

 private:
  std::string ReleaseHistory(const Finding& f) const {
    if (f.since && f.last)
      return " (last in " + std::to_string(f.last) + ", again since " + std::to_string(f.since) +
             ")";
    if (f.since) return " (since " + std::to_string(f.since) + ")";
    if (f.last) return " (last in " + std::to_string(f.last) + ")";
    return "";
  }

  std::string Message(const Finding& f) const {
    const std::string release = std::to_string(_options.release);
    std::string version = std::to_string(f.major) + "." + std::to_string(f.minor);
    switch (f.kind) {
      case Kind::kUnreadable: return Show(f.text);
      case Kind::kVersion:
        if (f.severity == Severity::kNote)
          return "module-info.class (version " + version + ") is ignored by release " + release;
        if (f.preview && f.severity == Severity::kWarning)
          return "class file version " + version + " is a preview of release " + release +
                 ", which loads it only with --enable-preview";
        if (f.preview)
          return "class file version " + version + " is a preview of release " +
                 std::to_string(f.needs) + ", which no other release loads";
        return "class file version " + version + " needs release " + std::to_string(f.needs) +
               "; release " + release + " cannot load it";
      case Kind::kMissing:
        if (!f.through.empty())
          return Show(f.text) + ", looked up through " + Show(f.through) + ", is not in release " +
                 release + ReleaseHistory(f);
        return Show(f.text) + " is not in release " + release + ReleaseHistory(f);
      case Kind::kRemoval:
        if (!std::strcmp(f.use, "overrides"))
          return "overrides " + Show(f.text) + ", deprecated for removal in release " + release;
        return Show(f.text) + " is deprecated for removal in release " + release;
      case Kind::kWrongName:
        return "the class is named " + Show(f.text) + ", not " + Show(f.subject) +
               ": the class path cannot load it from here";
      case Kind::kMultiRelease:
        if (f.manifest)
          return "the manifest says Multi-Release: true, but no entry is below META-INF/versions/";
        return "entries below META-INF/versions/, but the manifest does not say Multi-Release: "
               "true: no release loads them";
      case Kind::kModuleInfo:
        if (!std::strcmp(f.placement, "misplaced"))
          return "module-info.class not at the top of its root: no module descriptor";
        if (f.top)
          return "a module descriptor for release " + std::to_string(f.layer) +
                 " and later, beside the one at the top";
        return "a module descriptor for release " + std::to_string(f.layer) +
               " and later, with none at the top: a module only from release " +
               std::to_string(f.layer) + " on";
      case Kind::kDuplicate:
      case Kind::kDuplicateResource:
        return std::string(f.kind == Kind::kDuplicate ? "class" : "resource") + " in " +
               std::to_string(f.locations.size()) + " places, " +
               (f.identical ? "identical" : "the copies differ");
      case Kind::kSplitPackage: {
        std::string text = "split across " + std::to_string(f.roots.size()) + " roots";
        if (f.modular) text += ", a module among them";
        return text;
      }
      case Kind::kJdkPackage:
        return "also a package of module " + Show(f.text) + " in release " + release + ": " +
               (f.classes == 1 ? std::string("the class of ") + Show(f.root) + " in it never loads"
                               : "the " + std::to_string(f.classes) + " classes of " +
                                     Show(f.root) + " in it never load");
    }
    return "";
  }

  void Text(const Finding& f, std::string* out) const {
    std::string subject;
    switch (f.kind) {
      case Kind::kDuplicate:
      case Kind::kDuplicateResource: subject = Show(f.subject); break;
      case Kind::kSplitPackage:
      case Kind::kJdkPackage: subject = "package " + Show(f.subject); break;
      case Kind::kMultiRelease: subject = Show(f.root); break;
      default: subject = Show(f.path); break;
    }
    *out += subject + ": " + SeverityName(f.severity) + ": " + Message(f) + "\n";
    for (const Location& location : f.locations)
      *out += "  " + Show(location.path) + (location.wins ? "  (wins)" : "") + "\n";
    for (const RootShare& share : f.roots)
      *out += "  " + Show(share.root) + "  (" + std::to_string(share.classes) + " class" +
              (share.classes == 1 ? "" : "es") + (share.module ? ", a module" : "") + ")\n";
  }

  static void Key(const char* key, std::string* out) {
    *out += ",\"";
    *out += key;
    *out += "\":";
  }
  static void String(const char* key, const std::string& value, std::string* out) {
    Key(key, out);
    AppendJsonString(value, out);
  }
  static void Number(const char* key, int64_t value, std::string* out) {
    Key(key, out);
    *out += std::to_string(value);
  }
  static void NumberOrNull(const char* key, int64_t value, std::string* out) {
    Key(key, out);
    *out += value ? std::to_string(value) : "null";
  }
  static void Bool(const char* key, bool value, std::string* out) {
    Key(key, out);
    *out += value ? "true" : "false";
  }

  void Json(const Finding& f, std::string* out) const {
    *out += "{\"kind\":\"";
    *out += KindName(f.kind);
    *out += "\",\"severity\":\"";
    *out += SeverityName(f.severity);
    *out += "\"";
    String("message", Message(f), out);
    switch (f.kind) {
      case Kind::kUnreadable:
        String("path", f.path, out);
        String("error", f.text, out);
        break;
      case Kind::kVersion:
        String("path", f.path, out);
        String("class", f.subject, out);
        Number("major", f.major, out);
        Number("minor", f.minor, out);
        NumberOrNull("needs", f.needs, out);
        Bool("preview", f.preview, out);
        Number("release", _options.release, out);
        break;
      case Kind::kMissing:
      case Kind::kRemoval:
        String("path", f.path, out);
        String("class", f.subject, out);
        String("reference", f.text, out);
        String("use", f.use, out);
        if (f.kind == Kind::kMissing) {
          Key("through", out);
          if (f.through.empty())
            *out += "null";
          else
            AppendJsonString(f.through, out);
          NumberOrNull("since", f.since, out);
          NumberOrNull("last", f.last, out);
        }
        Number("release", _options.release, out);
        break;
      case Kind::kWrongName:
        String("path", f.path, out);
        String("class", f.subject, out);
        String("declared", f.text, out);
        break;
      case Kind::kMultiRelease:
        String("root", f.root, out);
        Bool("manifest", f.manifest, out);
        Bool("versions", f.versions, out);
        break;
      case Kind::kModuleInfo:
        String("path", f.path, out);
        String("root", f.root, out);
        String("placement", f.placement, out);
        NumberOrNull("layer", f.layer, out);
        Bool("top", f.top, out);
        break;
      case Kind::kDuplicate:
      case Kind::kDuplicateResource:
        String(f.kind == Kind::kDuplicate ? "class" : "resource", f.subject, out);
        Bool("identical", f.identical, out);
        Key("locations", out);
        *out += "[";
        for (size_t i = 0; i < f.locations.size(); ++i) {
          const Location& location = f.locations[i];
          *out += i ? ",{\"path\":" : "{\"path\":";
          AppendJsonString(location.path, out);
          Bool("wins", location.wins, out);
          if (f.kind == Kind::kDuplicate) {
            String("sha256", location.sha256, out);
          } else {
            Number("size", static_cast<int64_t>(location.size), out);
            Number("crc32", location.crc, out);
          }
          *out += "}";
        }
        *out += "]";
        break;
      case Kind::kSplitPackage:
        String("package", f.subject, out);
        Bool("modular", f.modular, out);
        Key("roots", out);
        *out += "[";
        for (size_t i = 0; i < f.roots.size(); ++i) {
          *out += i ? ",{\"root\":" : "{\"root\":";
          AppendJsonString(f.roots[i].root, out);
          Number("classes", static_cast<int64_t>(f.roots[i].classes), out);
          Bool("module", f.roots[i].module, out);
          *out += "}";
        }
        *out += "]";
        break;
      case Kind::kJdkPackage:
        String("package", f.subject, out);
        String("root", f.root, out);
        Number("classes", static_cast<int64_t>(f.classes), out);
        String("module", f.text, out);
        Number("release", _options.release, out);
        break;
    }
    *out += "}\n";
  }

  const RunOptions& _options;
};

}  // namespace

void PrintFinding(const Finding& finding, const RunOptions& options, std::string* out) {
  Printer(options).Print(finding, out);
}

}  // namespace zobr::cli::classpath
