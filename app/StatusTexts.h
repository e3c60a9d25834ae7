#pragma once

// The texts of the status bar while a request runs, each in one place.
inline constexpr const char* kStatusFileList = "ファイル一覧の取得中";
inline constexpr const char* kStatusChannelList = "チャンネル一覧の取得中";
inline constexpr const char* kStatusSettingInfo = "設定情報の取得中";
inline constexpr const char* kStatusStreamStart = "ストリーミング配信を開始します";
inline constexpr const char* kStatusStreamStop = "ストリーミング配信を終了します";
