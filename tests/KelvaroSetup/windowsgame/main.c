// A stand-in for the Windows game, built by the Wine test with the Windows cross compiler. It writes its
// working directory, a newline, the bytes of `pref` from that directory in hex and a newline to the file
// that KELVARO_WINGAME_RECORD names (a Windows path), through a file beside it renamed over it.
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(void)
{
    char folder[4096];
    const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    const char* record = getenv("KELVARO_WINGAME_RECORD");
    if (length == 0 || length >= sizeof folder || !record)
        return 1;
    char part[4200];
    if (snprintf(part, sizeof part, "%s.part", record) >= (int)sizeof part)
        return 1;

    FILE* out = fopen(part, "wb");
    if (!out)
        return 2;
    int failed = fprintf(out, "%s\n", folder) < 0;
    FILE* pref = fopen("pref", "rb");
    if (pref) {
        int c;
        while (!failed && (c = fgetc(pref)) != EOF)
            failed = fprintf(out, "%02x", c) < 0;
        failed = failed || ferror(pref);
        fclose(pref);
    }
    failed = failed || fputc('\n', out) == EOF;
    failed = fclose(out) != 0 || failed;
    if (failed || !MoveFileExA(part, record, MOVEFILE_REPLACE_EXISTING))
        return 3;
    return 0;
}
