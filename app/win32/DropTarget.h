#pragma once

#include <windows.h>
// After windows.h, whose types they take.
#include <objidl.h>

#include <string>
#include <vector>

namespace tavrelin::win32 {

// True when the program was started by COM as the local server of its drop target: the
// arguments are the switch COM adds (-Embedding or /Embedding, letter case ignored), once or,
// where the registered command carries it already, twice, and nothing else.
[[nodiscard]] bool IsEmbeddingStart(const std::vector<std::u16string>& Arguments);

// The names of the files a data object holds (CF_HDROP), in the order it gives them, each one
// name as it stands: nothing in a name splits it or changes another. Only full paths are taken
// (a drive and a backslash, or a share): a relative name would be resolved against the folder
// COM started the program in, which the one who dropped it never chose. Nothing without CF_HDROP
// or where its list does not end within its memory.
[[nodiscard]] std::vector<std::u16string> DroppedFiles(IDataObject* Data);

// The program as the drop target's local server: registers the class for one activation, takes
// the names of the files dropped on it (DroppedFiles), and revokes the class. Returns once the
// names are in (after the one who dropped them let go of the drop target, or two seconds), once
// the one who activated it went without a drop, or after Wait milliseconds without an
// activation or, after one, without its drop; then without a name. A drop after that, or a
// second one, is refused. COM must be initialised on the calling thread (single-threaded
// apartment), whose messages this dispatches meanwhile.
[[nodiscard]] std::vector<std::u16string> ReceiveDroppedFiles(DWORD Wait);

}  // namespace tavrelin::win32
