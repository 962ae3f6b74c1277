// SPDX-License-Identifier: Apache-2.0
// A Windows host program for zobr.dll: loads it the way hosts do
// (LoadLibrary, GetProcAddress of the decorated name), runs the table of
// ExtractClassName cases against it and checks the calling convention.
//
//   zobr_host.exe [CLASS_LIST]
//
// CLASS_LIST names real class files, one "path<TAB>expected name" a line;
// each must give S_OK and that name.
//
// The calling convention is checked by a thunk that calls the function with
// known values in the callee-saved registers and measures ESP around the
// call: a standard-call callee removes its 12 bytes of arguments, so ESP
// must come back unchanged, and EBX, ESI and EDI must survive. C cannot see
// this: a compiler that calls through a wrongly typed pointer may restore ESP
// from the frame pointer and hide the imbalance.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "extract_cases.h"
#include "zobr.h"

namespace {

typedef HRESULT(__stdcall* ExtractFnPtr)(const char* path, char* buffer, int32_t size);

struct CallRecord {
  int32_t stackDelta;     // ESP after the call minus ESP before the arguments
  int32_t registersKept;  // 1 when EBX, ESI and EDI came back unchanged
};

}  // namespace

extern "C" HRESULT CallMeasured(ExtractFnPtr fn, const char* path, char* buffer, int32_t size,
                                CallRecord* record);
extern "C" HRESULT __stdcall ClobberEbx(const char* path, char* buffer, int32_t size);

// cdecl: CallMeasured(fn, path, buffer, size, record) at [ebp+8] .. [ebp+24].
asm(R"(
  .text
  .globl _CallMeasured
_CallMeasured:
  .intel_syntax noprefix
  push ebp
  mov ebp, esp
  push ebx
  push esi
  push edi
  sub esp, 4
  mov [ebp-16], esp    /* ESP before the arguments */
  mov ebx, 0x0B0B0B0B
  mov esi, 0x5E5E5E5E
  mov edi, 0xD1D1D1D1
  push dword ptr [ebp+20]
  push dword ptr [ebp+16]
  push dword ptr [ebp+12]
  call dword ptr [ebp+8]
  mov ecx, esp
  sub ecx, [ebp-16]
  mov edx, [ebp+24]
  mov [edx], ecx
  xor ecx, ecx
  cmp ebx, 0x0B0B0B0B
  jne 1f
  cmp esi, 0x5E5E5E5E
  jne 1f
  cmp edi, 0xD1D1D1D1
  jne 1f
  mov ecx, 1
1:
  mov [edx+4], ecx
  lea esp, [ebp-12]    /* whatever the callee left, back to the saved registers */
  pop edi
  pop esi
  pop ebx
  pop ebp
  ret

  .globl _ClobberEbx@12
_ClobberEbx@12:
  xor ebx, ebx
  xor eax, eax
  ret 12
  .att_syntax prefix
)");

namespace {

// Probes that show the thunk tells the conventions apart.
HRESULT __stdcall StdcallProbe(const char*, char*, int32_t) { return S_OK; }
HRESULT __cdecl CdeclProbe(const char*, char*, int32_t) { return S_OK; }

template <typename F>
ExtractFnPtr AsExtractFn(F* f) {
  return reinterpret_cast<ExtractFnPtr>(reinterpret_cast<void (*)()>(f));
}

int failures = 0;

void Report(bool ok, const std::string& what, const std::string& detail = "") {
  if (!ok) ++failures;
  std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : ": ",
              detail.c_str());
  std::fflush(stdout);  // all of it, should a later call bring the host down
}

std::string Problems(const CallRecord& record) {
  std::string problems;
  if (record.stackDelta != 0)
    problems += "stack off by " + std::to_string(record.stackDelta) + " bytes; ";
  if (!record.registersKept) problems += "callee-saved register changed; ";
  return problems;
}

void CheckThunk() {
  CallRecord r;
  CallMeasured(AsExtractFn(StdcallProbe), "", nullptr, 0, &r);
  Report(r.stackDelta == 0 && r.registersKept, "thunk: a stdcall callee balances the stack");
  CallMeasured(AsExtractFn(CdeclProbe), "", nullptr, 0, &r);
  Report(r.stackDelta == -12 && r.registersKept, "thunk: a cdecl callee leaves 12 bytes",
         std::to_string(r.stackDelta));
  CallMeasured(ClobberEbx, "", nullptr, 0, &r);
  Report(r.stackDelta == 0 && !r.registersKept, "thunk: a changed EBX is seen");
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Win32 file calls: no C run-time layer that might translate anything.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                             &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

// What a text-mode read of the file gives; the trap fixture must differ.
std::vector<uint8_t> ReadTextMode(const std::string& path) {
  std::vector<uint8_t> bytes;
  const int fd = _open(path.c_str(), _O_RDONLY | _O_TEXT);
  if (fd < 0) return bytes;
  uint8_t chunk[256];
  int n;
  while ((n = _read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  _close(fd);
  return bytes;
}

void RunCases(ExtractFnPtr extract, const std::string& dir) {
  // Two calls per case: one through the measuring thunk, and one as a host
  // compiled against the header makes it, through the typed pointer.
  const ExtractFn typed = [extract](const char* p, char* b, int32_t s) { return extract(p, b, s); };
  CallRecord record{};
  const ExtractFn measured = [extract, &record](const char* p, char* b, int32_t s) {
    return CallMeasured(extract, p, b, s, &record);
  };
  for (const ExtractCase& c : ExtractCases()) {
    std::string path = dir + "\\" + c.fileName;
    if (c.path == CasePath::kMissing) path = dir + "\\no such directory\\" + c.fileName;
    if (c.path == CasePath::kDirectory && !CreateDirectoryA(path.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      Report(false, c.id, "cannot make the directory " + path);
      continue;
    }
    if (c.path == CasePath::kFile && !WriteBytes(path, c.bytes)) {
      Report(false, c.id, "cannot write " + path);
      continue;
    }
    // The measured call first: when the convention is wrong, the typed call
    // may well crash the host, and this one has said why by then.
    record = CallRecord{};
    std::string problems = CheckExtractCase(c, path, measured);
    problems += Problems(record);
    if (!problems.empty()) Report(false, c.id + ", measured call", problems);
    const std::string typedProblems = CheckExtractCase(c, path, typed);
    if (!typedProblems.empty()) Report(false, c.id + ", typed pointer", typedProblems);
    const bool trapHolds = !c.textModeTrap || ReadTextMode(path) != c.bytes;
    if (!trapHolds) Report(false, c.id, "a text-mode read gives the same bytes as binary mode");
    if (problems.empty() && typedProblems.empty() && trapHolds) Report(true, c.id);
    if (c.path == CasePath::kFile) DeleteFileA(path.c_str());
    if (c.path == CasePath::kDirectory) RemoveDirectoryA(path.c_str());
  }
}

void RunClassList(ExtractFnPtr extract, const char* listPath) {
  std::ifstream list(listPath);
  if (!list) {
    Report(false, "class list", std::string("cannot read ") + listPath);
    return;
  }
  int count = 0;
  int wrong = 0;
  std::string line;
  while (std::getline(list, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string path = line.substr(0, tab);
    const std::string expected = line.substr(tab + 1);
    char buffer[1024];
    CallRecord record{};
    const HRESULT result = CallMeasured(extract, path.c_str(), buffer, sizeof buffer, &record);
    ++count;
    std::string problems = Problems(record);
    if (result != S_OK) problems += "result " + HexResult(result) + "; ";
    if (result == S_OK && expected != buffer) problems += std::string("gave ") + buffer + "; ";
    // The first few are enough to see what goes wrong.
    if (!problems.empty() && ++wrong <= 10) Report(false, path, problems);
  }
  if (count == 0) {
    std::printf("*** SKIPPED: no real class files listed in %s ***\n", listPath);
    return;
  }
  Report(wrong == 0, "real class files",
         std::to_string(count) + " read, " + std::to_string(wrong) + " wrong");
}

std::string Directory(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

}  // namespace

int main(int argc, char** argv) {
  CheckThunk();

  HMODULE dll = LoadLibraryA("zobr.dll");
  if (!dll) {
    Report(false, "LoadLibrary zobr.dll", "error " + std::to_string(GetLastError()));
    return 1;
  }
  char dllPath[MAX_PATH];
  char exePath[MAX_PATH];
  GetModuleFileNameA(dll, dllPath, MAX_PATH);
  GetModuleFileNameA(nullptr, exePath, MAX_PATH);
  Report(Directory(dllPath) == Directory(exePath), "zobr.dll comes from the host's directory",
         dllPath);

  const ExtractFnPtr extract = AsExtractFn(GetProcAddress(dll, "_ExtractClassName@12"));
  if (!extract) {
    Report(false, "GetProcAddress _ExtractClassName@12");
    return 1;
  }
  // The pointer must lead into zobr.dll itself, not a copy linked elsewhere.
  HMODULE owner = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(extract), &owner);
  Report(owner == dll, "_ExtractClassName@12 lies inside zobr.dll");

  char text[64] = {};
  const int length = LoadStringA(dll, 1000, text, sizeof text);
  Report(length == 7 && std::string(text) == "No file", "string resource 1000",
         "\"" + std::string(text) + "\"");

  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string dir =
      std::string(temp) + "zobr host fixtures " + std::to_string(GetCurrentProcessId());
  // A run that crashed may have left it behind; wine reuses process ids.
  if (!CreateDirectoryA(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    Report(false, "create " + dir);
    return 1;
  }
  RunCases(extract, dir);
  RemoveDirectoryA(dir.c_str());

  if (argc > 1) RunClassList(extract, argv[1]);
  FreeLibrary(dll);

  std::printf("zobr_host: %s\n", failures == 0 ? "all passed" : "FAILED");
  return failures == 0 ? 0 : 1;
}
