; Pelkora for Windows: a per-user installer, no administrator rights.
; makensis -DVERSION=x.y.z -DBIN_DIR=<folder with the two programs> -DOUT_FILE=<setup.exe> installer.nsi
; The programs are 64-bit, and so is the installer.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define APP_NAME "Pelkora"
!define APP_ID "lt.pelkora.Pelkora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

; A running Pelkora holds its files open. It is asked to quit through its
; instance window (src/platform/windows/single_instance.cpp names both), and
; waited for, before anything is replaced or removed. Sets $R9 to 1 when a
; copy was running and has ended.
!macro QUIT_RUNNING_PELKORA
  StrCpy $R9 0
  System::Call 'user32::FindWindowExW(p -3, p 0, w "${APP_ID}.Instance", p 0) p .r1'
  ${If} $1 != 0
    System::Call 'user32::RegisterWindowMessageW(w "${APP_ID}.Quit") i .r2'
    System::Call 'user32::GetWindowThreadProcessId(p r1, *i .r3) i'
    ; SYNCHRONIZE, to wait for its end.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r3) p .r4'
    System::Call 'user32::PostMessageW(p r1, i r2, p 0, p 0) i'
    ${If} $4 != 0
      System::Call 'kernel32::WaitForSingleObject(p r4, i 10000) i .r5'
      System::Call 'kernel32::CloseHandle(p r4) i'
      ${If} $5 == 0
        StrCpy $R9 1
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend

; Pelkora shows its windows with the Microsoft Edge WebView2 runtime. It is
; looked for as the program looks for it (src/platform/windows/webview2/
; webview2_runtime.cpp): the Evergreen runtime for the machine or for this
; user, its version other than the "0.0.0.0" an uninstalled one leaves, or a
; fixed-version copy named by the environment. Without it the user is told
; at install time where to get it; a silent install says nothing.
!define WEBVIEW2_CLIENT "Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
Function CheckWebView2
  ReadEnvStr $0 WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
  ${If} $0 != ""
    Return
  ${EndIf}
  ; The runtime writes its entries to the 32-bit view.
  SetRegView 32
  ReadRegStr $0 HKLM "${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  SetRegView default
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    MessageBox MB_OK|MB_ICONEXCLAMATION "Pelkorai reikalinga Microsoft Edge WebView2 vykdymo aplinka, bet šiame kompiuteryje jos nėra. Be jos Pelkora negali parodyti savo langų.$\r$\n$\r$\nAtsisiųsk ją iš ${WEBVIEW2_PAGE} ir įdiek, tada paleisk Pelkorą." /SD IDOK
  ${EndIf}
FunctionEnd

Name "${APP_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP_NAME} diegimo programa"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Pelkora"

!define MUI_FINISHPAGE_RUN "$INSTDIR\pelkora.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Paleisti Pelkora"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Lithuanian"

Section "Pelkora"
  SetShellVarContext current
  !insertmacro QUIT_RUNNING_PELKORA
  SetOutPath "$INSTDIR"
  File "${BIN_DIR}\pelkora.exe"
  File "${BIN_DIR}\pelkora-cli.exe"
  ; SQLite, which both programs keep the answers' history with (SQLitePCLRaw.lib.e_sqlite3).
  File "${BIN_DIR}\e_sqlite3.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\pelkora.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Pelkora"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pelkora.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  Call CheckWebView2

  ; An upgrade leaves Pelkora running if it was.
  ${If} $R9 == 1
    Exec '"$INSTDIR\pelkora.exe"'
  ${EndIf}
SectionEnd

; The stored API key goes only when the user says so. A silent uninstall
; keeps it unless /DELETEKEY is given.
Function un.ForgetKey
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DELETEKEY" $1
  ${IfNot} ${Errors}
    StrCpy $2 "yes"
  ${Else}
    StrCpy $2 "no"
    MessageBox MB_YESNO|MB_ICONQUESTION "Ištrinti ir išsaugotą Gemini API raktą?" /SD IDNO IDNO done
    StrCpy $2 "yes"
    done:
  ${EndIf}
  ${If} $2 == "yes"
    nsExec::Exec '"$INSTDIR\pelkora-cli.exe" --forget-key'
  ${EndIf}
FunctionEnd

; The settings and the answers' history go only when the user says so; a
; silent uninstall keeps them unless /DELETESETTINGS is given. The web views'
; data is a cache of ours and always goes.
Function un.ForgetData
  RMDir /r "$LOCALAPPDATA\${APP_ID}\WebView2"
  RMDir "$LOCALAPPDATA\${APP_ID}"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DELETESETTINGS" $1
  ${If} ${Errors}
    MessageBox MB_YESNO|MB_ICONQUESTION "Ištrinti ir Pelkoros nustatymus bei atsakymų istoriją?" /SD IDNO IDNO keep
  ${EndIf}
  RMDir /r "$APPDATA\${APP_ID}"
  RMDir /r "$LOCALAPPDATA\${APP_NAME}"
  keep:
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  !insertmacro QUIT_RUNNING_PELKORA
  Call un.ForgetKey
  Call un.ForgetData
  DeleteRegValue HKCU "${RUN_KEY}" "${APP_ID}"
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete "$INSTDIR\pelkora.exe"
  Delete "$INSTDIR\pelkora-cli.exe"
  Delete "$INSTDIR\e_sqlite3.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
