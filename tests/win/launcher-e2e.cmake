# The launcher end to end under Wine: launchers made by kelb-pack from the
# tree's stubs, packages built by wixl, one CTest test per case, each run by
# launcher-e2e.py. The harness is e2e/harness.py and the cases sit beside it
# in files by theme (e2e/cases_*.py, listed in launcher-e2e.py); a case's
# name goes into one of the lists below. The cases share the prefix's Windows
# Installer, its certificate stores and the launcher's single-instance mutex,
# so they run one at a time. The cases that change the Windows version do it
# in a prefix of their own (<prefix>-winver), so that no other test running
# meanwhile sees another version.
#
# The fault cases (label faults as well) each leave a record of their result
# and of what stayed in their temporary directory; win.faults.summary collects
# the records once they have all run and prints one line.
# The exit code runner again, with a manifest that asks for administrator
# rights: the WoW64 Wine then gives it, and the launcher it starts, an
# elevated token, where every program without that manifest gets a limited
# one, so the elevated launcher runs for real in the x86 tree too.
add_executable(exitcode-runner-admin exitcode-runner.c exitcode-runner-admin.rc)
target_link_options(exitcode-runner-admin PRIVATE -municode -static)
set_source_files_properties(exitcode-runner-admin.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/exitcode-runner-admin.manifest)
add_executable(tamper tamper.c)
target_link_options(tamper PRIVATE -municode -static)
add_executable(fault-env fault-env.c)
target_link_options(fault-env PRIVATE -municode -static)
add_executable(prereq-probe prereq-probe.c)
target_link_options(prereq-probe PRIVATE -municode -static)

function(kelb_launcher_e2e_tests)
  if(NOT KELB_PACK_EXE OR NOT KELB_PACK_RAW_EXE)
    message(STATUS "kelb-pack not available: the launcher's end-to-end cases are not registered")
    return()
  endif()
  set(cases
    silent-install-with-properties install-dir-with-space comctl32-only-when-installing reboot-gives-3010 reboot-ignored
    reboot-then-success-keeps-3010 failure-stops-the-loop failure-box logging-into-the-extraction-directory
    log-file-named extract-into-temp extract-into-new-and-existing-path selectors-on-a-64-bit-host
    selectors-on-a-32-bit-host interactive-on-a-32-bit-host count-zero header-123 verbose-console
    publisher-certificates-in-silent-runs-only timestamp-ca-by-windows-version timestamp-ca-on-servers
    certificate-store-failures custom-directory-copied custom-file-ignored
    msiexec-quiet-switches norestart-and-passive-reach-the-package property-text-cannot-swallow-norestart
    installer-exit-codes installer-exit-codes-packed
    options-resource-read-at-start records-that-do-not-load-stop-the-run installer-results-wine-cannot-give run-log-of-two-packages
    run-log-beside-the-msi-log-and-its-failures private-extraction-directory private-path-directory
    prerequisite-arguments-arrive-exactly prerequisite-exit-codes-map-as-packed failing-prerequisite-stops-the-chain
    skip-if-msi-product skip-if-registry skip-if-file skipped-msi-package prerequisites-extracted-not-run
    damaged-settings-stop-the-run prerequisite-decisions-on-the-console
    log-files-are-the-runs-own private-installer-log-held-after-the-installation installer-log-appended-whole
    installer-log-only-of-a-package-that-ran prerequisite-restart-under-norestart
    elevated-directory-in-the-system-temp elevated-directory-cannot-be-swapped
    elevated-path-and-extract-keep-their-directories unelevated-run-keeps-the-user-directory
    hidden-properties-kept-out-of-logs packed-properties-reach-their-package hidden-values-off-the-verbose-console hidden-prop-option
    system-account-refuses-per-user-packages system-account-installs-dual-purpose-per-machine
    uninstall-removes-the-products-and-keeps-prerequisites uninstall-results-and-refusals
    children-left-running-are-named wait-for-children-packed job-refused-program-runs-anyway
    job-decisions-on-the-console
    arm64-machines-take-their-own-packages arm64-selection-without-the-seam arm64-msi-on-an-arm64-machine)
  set(fault_cases
    temp-fills-during-the-write temp-read-only temp-missing temp-path-over-260 temp-non-ansi-path temp-variable-order
    second-instance file-held-at-cleanup held-files-cannot-be-changed held-files-during-verification changed-during-verification
    file-added-to-the-extraction-directory
    planted-dlls-never-loaded
    missing-and-empty-payloads manifest-missing-or-short count-disagrees-with-headers damaged-headers
    killed-during-extraction held-prerequisite-cannot-be-changed)
  set(records ${CMAKE_CURRENT_BINARY_DIR}/fault-records)
  list(GET KELB_STUB_CERT_FILES 0 cert_pub1)
  list(GET KELB_STUB_CERT_FILES 1 cert_pub2)
  list(GET KELB_STUB_CERT_FILES 2 cert_tsca)
  foreach(name IN LISTS cases fault_cases)
    set(labels launcher)
    set(record)
    set(fixtures wine)
    if(name IN_LIST fault_cases)
      set(labels launcher faults)
      set(record --record ${records})
      set(fixtures wine fault-records)
    endif()
    add_test(NAME win.launcher.${name}
      COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/launcher-e2e.py --case ${name}
              --work ${CMAKE_CURRENT_BINARY_DIR}/e2e/${name}
              --stub $<TARGET_FILE:KelbStub> --test-stub $<TARGET_FILE:KelbStubTest>
              --kelb-pack ${KELB_PACK_EXE} --kelb-pack-raw ${KELB_PACK_RAW_EXE}
              --wine ${KELB_WINE} --prefix ${KELB_WINEPREFIX} --runner $<TARGET_FILE:exitcode-runner>
              --tamper $<TARGET_FILE:tamper> --fault-env $<TARGET_FILE:fault-env>
              --wine-run ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh
              --fixtures ${CMAKE_SOURCE_DIR}/tests/fixtures/msi
              --cert-publisher1 ${cert_pub1} --cert-publisher2 ${cert_pub2} --cert-timestamp-ca ${cert_tsca}
              --winver-prefix ${KELB_WINEPREFIX}-winver
              --planted-dlls ${KELB_PLANTED_DLL_DIR} --naive-loader $<TARGET_FILE:naive-loader>
              --prereq-probe $<TARGET_FILE:prereq-probe> --admin-runner $<TARGET_FILE:exitcode-runner-admin>
              ${record})
    set_tests_properties(win.launcher.${name} PROPERTIES
      FIXTURES_REQUIRED "${fixtures}" RESOURCE_LOCK kelb-launcher LABELS "${labels}"
      FAIL_REGULAR_EXPRESSION "KELB-E2E-MISMATCH" SKIP_RETURN_CODE 77 TIMEOUT 300)
  endforeach()

  # Records of an earlier run must not count in this one.
  add_test(NAME win.faults.begin COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/fault-summary.py --reset
           --records ${records})
  set_tests_properties(win.faults.begin PROPERTIES FIXTURES_SETUP fault-records LABELS faults)
  add_test(NAME win.faults.summary COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/fault-summary.py
           --records ${records} --cases ${fault_cases})
  set_tests_properties(win.faults.summary PROPERTIES FIXTURES_CLEANUP fault-records LABELS faults
                       FAIL_REGULAR_EXPRESSION "FAULTS-SUMMARY-FAILED")
endfunction()
