# storage_check: retention through a real ledger; with --clipboard also the real clipboard.
brimlet_executable(storage_check SOURCES storage_check.cpp LIBRARIES storage)
set(retentionPass "PASS: actual Windows retention leaves five ledger-owned completed clips; unrelated/current files survive; invalid completion rejected")
set(clipboardPass "PASS: actual CF_HDROP file payload \\(clipboard was intentionally changed/cleared\\)")
brimlet_check(storage_check PROGRAM storage_check STDOUT "^${retentionPass}\r?\n$" STDERR "^$")
brimlet_check(storage_check.clipboard PROGRAM storage_check ARGS --clipboard DESKTOP
              STDOUT "^${clipboardPass}\r?\n${retentionPass}\r?\n$" STDERR "^$")
# Only the exact single argument asks for the clipboard.
brimlet_check(storage_check.other_arguments PROGRAM storage_check ARGS --clipboard extra
              STDOUT "^${retentionPass}\r?\n$")
brimlet_check(storage_check.other_case PROGRAM storage_check ARGS --Clipboard
              STDOUT "^${retentionPass}\r?\n$")

# handoff_check: built with the hand-off source and the storage header alone.
brimlet_executable(handoff_check SOURCES handoff_check.cpp ../storage/clipboard.cpp
                   LIBRARIES user32)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/fixture.mp4 "a harmless stand-in for a finished clip")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/empty-fixture.mp4 "")
set(handoffPass "PASS: missing/empty/partial/writer-open files preserve clipboard; finalized Unicode physical CF_HDROP, double-null, DOS/UNC paths")
brimlet_check(handoff_check PROGRAM handoff_check ARGS handoff-fresh fixture.mp4 REMOVE_FIRST handoff-fresh
              DESKTOP STDOUT "^${handoffPass}\r?\n$" STDERR "^$")
brimlet_check(handoff_check.usage PROGRAM handoff_check ARGS only-one EXIT 2
              STDERR "^Usage: handoff_check FRESH_DIRECTORY HARMLESS_MP4\r?\n$")
brimlet_check(handoff_check.not_a_file PROGRAM handoff_check ARGS handoff-unmade handoff-no-such.mp4 EXIT 2
              NO_OUTPUT REMOVE_FIRST handoff-unmade)
# A folder exists but is no regular file.
brimlet_check(handoff_check.folder_as_file PROGRAM handoff_check ARGS handoff-unmade-too CMakeFiles EXIT 2
              NO_OUTPUT REMOVE_FIRST handoff-unmade-too)
brimlet_check(handoff_check.existing_folder PROGRAM handoff_check ARGS CMakeFiles fixture.mp4
              EXIT 2 NO_OUTPUT)
# A folder that cannot be made ends the run with the file-system error, never with a PASS line.
brimlet_check(handoff_check.no_parent PROGRAM handoff_check ARGS handoff-no-parent/fresh fixture.mp4
              REMOVE_FIRST handoff-no-parent EXIT 3 STDOUT "^$" STDERR "filesystem error")
# An empty clip passes every refusal, then its hand-off must fail where the accepted one is expected.
brimlet_check(handoff_check.empty_clip PROGRAM handoff_check ARGS handoff-empty empty-fixture.mp4
              REMOVE_FIRST handoff-empty DESKTOP EXIT 3
              STDERR "Assertion failed: storage::clipboard\\(owner, final\\), file tests/handoff_check, line 45")
