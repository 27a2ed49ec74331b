// An "options.xml" written by hand in the file's format, every key holding a
// value other than its creation value, each number distinct from its
// neighbours' so that two keys read into each other's fields show.
//
// "Login" is encoded without machine binding; "Password" is bound to the
// machine binding "VOLUME-A" and decodes to
// "md5:0123456789abcdef0123456789abcdef" there.
#pragma once

// Holds a complete options document as one raw string, so its quotes and line ends need no
// escapes. The XML declaration directly follows the opening parenthesis, since well-formed XML
// allows nothing before it, not even a line break. Some keys occur under two parents: JobsCount is
// 7 in UploadOptions and 4 in DownloadOptions, and Password is a digit string in Options but plain
// text in ProxyOptions, so a reader must look keys up inside their section. Switches are written
// as -1 or 0. A new value must not contain a closing parenthesis followed by a quote, which would
// end the literal.
inline constexpr const char* FixedOptionsFile = R"(<?xml version="1.0"?>
<XMLOptions>
  <Options>
    <Login>212166219118222172222167232163219103216174226</Login>
    <Password>168114161108174155226163175110176118157164227111175160180167173158174117163165213115218158214118176109171108179117163116178116221160228156226160161109169166167168169170171172212213214215216217</Password>
    <RememberMe>-1</RememberMe>
    <UploaderLoggedIn>-1</UploaderLoggedIn>
    <NewSyncOnStartup>0</NewSyncOnStartup>
    <NewSearchedMediaOnStartup>0</NewSearchedMediaOnStartup>
    <computerName>desk-07</computerName>
    <FirstUploadDone>-1</FirstUploadDone>
  </Options>
  <GeneralOptions>
    <AutoLogin>0</AutoLogin>
    <MinimizeToTray>0</MinimizeToTray>
    <ShowBalloonHint>0</ShowBalloonHint>
    <RunOnWinStartup>-1</RunOnWinStartup>
    <UseSSL>-1</UseSSL>
    <MinimizeOnStartup>0</MinimizeOnStartup>
    <OpenFolderOnStartup>0</OpenFolderOnStartup>
    <HandleScreenshots>0</HandleScreenshots>
  </GeneralOptions>
  <ProxyOptions>
    <UseProxy>-1</UseProxy>
    <UseIESettings>-1</UseIESettings>
    <Server>proxy.lan</Server>
    <Port>3128</Port>
    <User>bob</User>
    <Password>proxy pw</Password>
    <Authenticate>-1</Authenticate>
  </ProxyOptions>
  <UploadOptions>
    <AutoParams>0</AutoParams>
    <JobsCount>7</JobsCount>
    <SegmentsCount>9</SegmentsCount>
    <RetryDelay>11</RetryDelay>
    <RetriesNumber>12</RetriesNumber>
    <SegmentSize>1048576</SegmentSize>
    <CreateSubDirs>2</CreateSubDirs>
    <IfFileExists>3</IfFileExists>
    <ToLimitSpeed>-1</ToLimitSpeed>
    <MaxSpeed>1000</MaxSpeed>
    <StartUpload>1</StartUpload>
    <AlwaysDirRequest>-1</AlwaysDirRequest>
  </UploadOptions>
  <DownloadOptions>
    <AutoParams>0</AutoParams>
    <JobsCount>4</JobsCount>
    <SegmentsCount>6</SegmentsCount>
    <DefaultDirectory>/home/ann/Downloads/</DefaultDirectory>
    <RetryDelay>8</RetryDelay>
    <RetriesNumber>2</RetriesNumber>
    <DataToDisk>65536</DataToDisk>
    <CreateSubDirs>0</CreateSubDirs>
    <IfFileExists>2</IfFileExists>
    <ToLimitSpeed>-1</ToLimitSpeed>
    <MaxSpeed>2048</MaxSpeed>
    <StartDownload>1</StartDownload>
    <AlwaysDirRequest>-1</AlwaysDirRequest>
  </DownloadOptions>
  <SyncOptions>
    <SyncJobsCount>6</SyncJobsCount>
    <AnalyzeJobsCount>5</AnalyzeJobsCount>
    <RepeatAnalyze>30</RepeatAnalyze>
    <AutomaticSync>0</AutomaticSync>
    <DeleteOnLocal>3</DeleteOnLocal>
    <MassDeletePercent>30</MassDeletePercent>
    <MassDeleteMinItems>100</MassDeleteMinItems>
  </SyncOptions>
  <LanguageOptions>
    <Current>/usr/share/brelvo/language/Deutsch.xml</Current>
  </LanguageOptions>
</XMLOptions>
)";
