<#
.SYNOPSIS
Installs the test-signed touchpad package on a 64-bit Windows test machine.

.DESCRIPTION
Run in an elevated PowerShell, from a copy of the Windows build's package folder (or with
-PackageDir naming it). The script
  1. imports the build's test certificate (ZYRTest.cer) into the machine's Trusted Root and Trusted
     Publishers stores, so that Windows accepts the test-signed driver, catalog and programs;
  2. turns test signing on when it is off (this needs Secure Boot off and a restart: the script
     then stops and asks to be run again after the restart);
  3. runs ZYRSetup.exe silently and reports what it did: the ZYR service, the driver package in the
     driver store and the control center.

.EXAMPLE
powershell -ExecutionPolicy Bypass -File install-test-machine.ps1 -PackageDir D:\package
#>
#Requires -RunAsAdministrator
[CmdletBinding()]
param(
    [string]$PackageDir = $PSScriptRoot
)
$ErrorActionPreference = 'Stop'

$setup = Join-Path $PackageDir 'ZYRSetup.exe'
$certificate = Join-Path $PackageDir 'ZYRTest.cer'
foreach ($file in @($setup, $certificate)) {
    if (-not (Test-Path -LiteralPath $file)) {
        throw "Missing ${file}: give the package folder with -PackageDir."
    }
}
if (-not [Environment]::Is64BitOperatingSystem) {
    throw 'The package needs a 64-bit edition of Windows.'
}

# 1. Trust the test certificate, as a root and as a publisher.
foreach ($store in @('Root', 'TrustedPublisher')) {
    Import-Certificate -FilePath $certificate -CertStoreLocation "Cert:\LocalMachine\$store" | Out-Null
    Write-Host "Test certificate imported into LocalMachine\$store."
}

# 2. Test signing.
$boot = (& bcdedit /enum '{current}') -join "`n"
if ($boot -notmatch '(?m)^testsigning\s+Yes') {
    try {
        if (Confirm-SecureBootUEFI) {
            throw 'Secure Boot is on: turn it off in the firmware settings, then run this script again.'
        }
    } catch [System.PlatformNotSupportedException] {
        # A machine without UEFI has no Secure Boot.
    }
    & bcdedit /set testsigning on | Out-Null
    if ($LASTEXITCODE -ne 0) {
        throw 'bcdedit could not turn test signing on.'
    }
    Write-Host 'Test signing is now on. Restart Windows, then run this script again to install the package.'
    exit 1
}

# 3. The setup program: 0 done, 3010 done but the driver takes effect after a restart.
$run = Start-Process -FilePath $setup -ArgumentList '/S' -Wait -PassThru
switch ($run.ExitCode) {
    0 { Write-Host 'ZYRSetup.exe installed the package.' }
    3010 { Write-Host 'ZYRSetup.exe installed the package; restart Windows for the driver to take effect.' }
    default { throw "ZYRSetup.exe ended with code $($run.ExitCode)." }
}

$service = Get-Service -Name ZYR -ErrorAction SilentlyContinue
if ($service) {
    Write-Host "ZYR service: $($service.Status)."
} else {
    Write-Host 'No ZYR service yet: no PS/2 pointing device has taken the driver (see Device Manager).'
}
$stored = & pnputil /enum-drivers | Select-String -Pattern 'ZYR\.inf' -Context 1, 0
if ($stored) {
    Write-Host 'Driver package in the driver store:'
    $stored | ForEach-Object { Write-Host "  $($_.Context.PreContext) $($_.Line.Trim())" }
}
if (Get-Process -Name ZYRCtrl -ErrorAction SilentlyContinue) {
    Write-Host 'The control center is running.'
}
