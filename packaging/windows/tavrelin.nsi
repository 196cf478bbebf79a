; The Windows installer of Tavrelin (NSIS 3, UTF-8). Built by the target windows-package:
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.1.0 -DDIALOG=tavrelin.exe -DCLI=tavrelin-cli.exe
;            -DPATH_TOOL=tavrelin-path.exe -DICON=tavrelin.ico -DFINISH_BITMAP=finish.bmp
;            -DLICENSE=LICENSE -DGUIDE=README-Windows.txt -DDROP_CLASS={CLSID} -DOUTFILE=setup.exe
; Installs for all users into Program Files, with a Start-menu entry, a "Send to" entry (the
; Windows form of dropping files on the program), the .cypher file type opened by a double click,
; and tavrelin-cli on the search path. The uninstaller removes all of it. /S installs and
; uninstalls silently.
; Explorer hands the shell verbs' selection to the program's drop target (DROP_CLASS, whose local
; server is tavrelin.exe), never through the command line and its 32,767 characters: any number
; of files, in one dialog.
; The search path is changed by tavrelin-path (PATH_TOOL), never here: NSIS's strings hold 1,024
; characters, and a longer list would come back empty or cut off.

Unicode true
; A 64-bit installer: the default 32-bit one installs nothing where Windows has no 32-bit side.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; No file times in the installer: the same programs give the same installer, whenever built.
SetDateSave off

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

!define PRODUCT "Tavrelin"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrelin"
!define CLASSES "Software\Classes"
!define FILE_TYPE "Tavrelin.cypher"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define SHCNE_ASSOCCHANGED 0x08000000
!define DROP_CLASS_KEY "${CLASSES}\CLSID\${DROP_CLASS}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1031 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1031 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "FileDescription" "Installation von ${PRODUCT}"
VIAddVersionKey /LANG=1031 "CompanyName" "The Tavrelin developers"
VIAddVersionKey /LANG=1031 "LegalCopyright" "Copyright (c) 2026 The Tavrelin developers, MIT License"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEFINISHPAGE_BITMAP "${FINISH_BITMAP}"
; Each page of Modern UI adds a blank caption of its own to the window's title; the title is set
; whole on every page instead.
!macro TAVRELIN_PAGE page
  !define MUI_PAGE_CUSTOMFUNCTION_SHOW WholeTitle
  !insertmacro MUI_PAGE_${page}
!macroend
!macro TAVRELIN_UNPAGE page
  !define MUI_PAGE_CUSTOMFUNCTION_SHOW un.WholeTitle
  !insertmacro MUI_UNPAGE_${page}
!macroend
!define MUI_PAGE_CUSTOMFUNCTION_SHOW WholeTitle
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro TAVRELIN_PAGE COMPONENTS
!insertmacro TAVRELIN_PAGE DIRECTORY
!insertmacro TAVRELIN_PAGE INSTFILES
!insertmacro TAVRELIN_PAGE FINISH
!insertmacro TAVRELIN_UNPAGE CONFIRM
!insertmacro TAVRELIN_UNPAGE INSTFILES
!insertmacro MUI_LANGUAGE "German"

!macro WHOLE_TITLE un caption
Function ${un}WholeTitle
  SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:$(^${caption})"
FunctionEnd
!macroend
!insertmacro WHOLE_TITLE "" SetupCaption
!insertmacro WHOLE_TITLE "un." UninstallCaption

; Runs tavrelin-path (add or remove) on the folder of tavrelin-cli.exe; its exit status in $0
; ("error" when it could not start).
!macro SEARCH_PATH command
  InitPluginsDir
  File "/oname=$PLUGINSDIR\tavrelin-path.exe" "${PATH_TOOL}"
  ClearErrors
  ExecWait '"$PLUGINSDIR\tavrelin-path.exe" ${command} "$INSTDIR\bin"' $0
  ${If} ${Errors}
    StrCpy $0 "error"
  ${EndIf}
  Delete "$PLUGINSDIR\tavrelin-path.exe"
!macroend

; A verb whose selection Explorer drops on the program's drop target, of any size.
!macro DROP_TARGET_VERB verb
  WriteRegStr HKLM "${verb}" "MultiSelectModel" "Player"
  WriteRegStr HKLM "${verb}\DropTarget" "CLSID" "${DROP_CLASS}"
!macroend

; Deletes a key of HKLM that holds nothing: no subkey, no value, no default value. (DeleteRegKey
; /ifempty looks at subkeys only, and would take another program's values with it.)
!macro DELETE_KEY_IF_EMPTY key
  ClearErrors
  ReadRegStr $R0 HKLM "${key}" ""
  ${If} ${Errors}
    EnumRegValue $R1 HKLM "${key}" 0
    EnumRegKey $R2 HKLM "${key}" 0
    ${If} $R1 == ""
    ${AndIf} $R2 == ""
      DeleteRegKey HKLM "${key}"
    ${EndIf}
  ${EndIf}
!macroend

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Tavrelin" SecDialog
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=tavrelin.exe" "${DIALOG}"
  File "/oname=LICENSE.txt" "${LICENSE}"
  File "/oname=README.txt" "${GUIDE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tavrelin.exe"
  ; "Send to" is each user's own: the one who installs gets it.
  SetShellVarContext current
  CreateShortcut "$SENDTO\${PRODUCT}.lnk" "$INSTDIR\tavrelin.exe"
  SetShellVarContext all

  ; The .cypher files: their icon (the program's second one), and a double click opens them.
  ; Another program's file type for .cypher is kept, to be given back by the uninstaller, and so
  ; is every other value under the extension.
  ReadRegStr $0 HKLM "${CLASSES}\.cypher" ""
  ${If} $0 != ""
  ${AndIf} $0 != "${FILE_TYPE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "PreviousCypherType" "$0"
  ${EndIf}
  WriteRegStr HKLM "${CLASSES}\.cypher" "" "${FILE_TYPE}"
  WriteRegStr HKLM "${CLASSES}\.cypher\OpenWithProgids" "${FILE_TYPE}" ""
  WriteRegStr HKLM "${CLASSES}\${FILE_TYPE}" "" "Mit Tavrelin verschlüsselte Datei"
  WriteRegStr HKLM "${CLASSES}\${FILE_TYPE}\DefaultIcon" "" "$INSTDIR\tavrelin.exe,1"
  WriteRegStr HKLM "${CLASSES}\${FILE_TYPE}\shell\open\command" "" '"$INSTDIR\tavrelin.exe" "%1"'
  ; "Open with" for any file.
  WriteRegStr HKLM "${CLASSES}\Applications\tavrelin.exe" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr HKLM "${CLASSES}\Applications\tavrelin.exe\shell\open\command" "" '"$INSTDIR\tavrelin.exe" "%1"'
  ; Both verbs hand Explorer's selection over whole, to the drop target: one dialog for any number
  ; of files. The command stays for those that start a verb without Explorer's drop.
  !insertmacro DROP_TARGET_VERB "${CLASSES}\${FILE_TYPE}\shell\open"
  !insertmacro DROP_TARGET_VERB "${CLASSES}\Applications\tavrelin.exe\shell\open"
  WriteRegStr HKLM "${DROP_CLASS_KEY}" "" "Tavrelin: Dateien aus dem Explorer"
  WriteRegStr HKLM "${DROP_CLASS_KEY}\LocalServer32" "" '"$INSTDIR\tavrelin.exe" -Embedding'

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Tavrelin developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrelin.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd

Section "tavrelin-cli (PATH)" SecCli
  SetOutPath "$INSTDIR\bin"
  File "/oname=tavrelin-cli.exe" "${CLI}"
  !insertmacro SEARCH_PATH add
  ${If} $0 == 0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
  ${ElseIf} $0 == 1
    DetailPrint "$INSTDIR\bin steht schon im Suchpfad."
  ${ElseIf} $0 == 3
    DetailPrint "Der Suchpfad ist zu lang; $INSTDIR\bin wurde nicht eingetragen."
    MessageBox MB_OK|MB_ICONEXCLAMATION "Der Suchpfad (PATH) wäre mit $INSTDIR\bin länger als die 32.767 Zeichen, die Windows erlaubt. tavrelin-cli ist installiert, aber nicht im Suchpfad; aufrufen lässt es sich mit dem vollen Pfad „$INSTDIR\bin\tavrelin-cli.exe“." /SD IDOK
  ${Else}
    DetailPrint "Der Suchpfad konnte nicht geändert werden ($0)."
    MessageBox MB_OK|MB_ICONEXCLAMATION "Der Suchpfad (PATH) konnte nicht geändert werden ($0). tavrelin-cli ist installiert, aber nicht im Suchpfad; aufrufen lässt es sich mit dem vollen Pfad „$INSTDIR\bin\tavrelin-cli.exe“." /SD IDOK
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDialog} "Das Programm, der Eintrag im Startmenü und unter „Senden an“, und .cypher-Dateien öffnen sich mit einem Doppelklick."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecCli} "tavrelin-cli für die Eingabeaufforderung und Skripte, im Suchpfad (PATH) aller Benutzer."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  ; Only an entry the installer made: one that was there before stays.
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $0 == 1
    !insertmacro SEARCH_PATH remove
    ${If} $0 != 0
      DetailPrint "$INSTDIR\bin konnte nicht aus dem Suchpfad entfernt werden ($0)."
      MessageBox MB_OK|MB_ICONEXCLAMATION "$INSTDIR\bin konnte nicht aus dem Suchpfad (PATH) entfernt werden ($0); der Eintrag bleibt, bis er von Hand entfernt wird." /SD IDOK
    ${EndIf}
  ${EndIf}

  Delete "$INSTDIR\bin\tavrelin-cli.exe"
  RMDir "$INSTDIR\bin"
  Delete "$INSTDIR\tavrelin.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  SetShellVarContext current
  Delete "$SENDTO\${PRODUCT}.lnk"
  SetShellVarContext all

  ; The extension's file type only while it is still Tavrelin's: then the one it had before, if
  ; that is still there. The extension's key goes only once nothing else is left in it.
  ReadRegStr $0 HKLM "${CLASSES}\.cypher" ""
  ${If} $0 == "${FILE_TYPE}"
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "PreviousCypherType"
    ClearErrors
    EnumRegKey $2 HKLM "${CLASSES}\$1" 0
    ${If} $1 != ""
    ${AndIfNot} ${Errors}
      WriteRegStr HKLM "${CLASSES}\.cypher" "" "$1"
    ${Else}
      DeleteRegValue HKLM "${CLASSES}\.cypher" ""
    ${EndIf}
  ${EndIf}
  DeleteRegValue HKLM "${CLASSES}\.cypher\OpenWithProgids" "${FILE_TYPE}"
  !insertmacro DELETE_KEY_IF_EMPTY "${CLASSES}\.cypher\OpenWithProgids"
  !insertmacro DELETE_KEY_IF_EMPTY "${CLASSES}\.cypher"
  DeleteRegKey HKLM "${CLASSES}\${FILE_TYPE}"
  DeleteRegKey HKLM "${CLASSES}\Applications\tavrelin.exe"
  DeleteRegKey HKLM "${DROP_CLASS_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd
