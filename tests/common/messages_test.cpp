// Each Shift-JIS literal of common/messages.h must equal the code page 932
// conversion of its UTF-8 text, made here by iconv at test time.
#include "common/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/cp932.h"

using namespace msg;
using vandrel::testing::to_cp932;

namespace {

struct Text {
  const char* name;
  const char* bytes;
  const char8_t* utf8;
};

// New texts of common/messages.h are added to this table too.
const Text kTexts[] = {
    {"kUsageH1", kUsageH1, u8"[使い方 1]\n"},
    {"kUsageH2", kUsageH2, u8"\n[使い方 2]\n"},
    {"kUsageH3", kUsageH3, u8"\n[使い方 3]\n"},
    {"kUsageS1", kUsageS1, u8"Vandrel.exe 予測対象テーブル名 kvtファイルパス名 結果テーブル名 SQLファイル名 ユーザパス名\n"},
    {"kUsageS2", kUsageS2, u8"Vandrel.exe 予測対象テーブル名 kvtファイルパス名 結果テーブル名 SQLファイル名 ユーザパス名 文字列欠損補填値 実数欠損補填値 整数欠損補填値 \n"},
    {"kUsageS3", kUsageS3, u8"Vandrel.exe 予測対象テーブル名 kvtファイルパス名 結果テーブル名 SQLファイル名 ユーザパス名 文字列欠損補填値 実数欠損補填値 整数欠損補填値 DBスタイル\n"},
    {"kUsageA1", kUsageA1, u8"予測対象テーブル名: データベースに登録されているテーブル名を指定してください。\n"},
    {"kUsageA2", kUsageA2, u8"kvtファイルパス名 : ルールテーブルを保存したkvtファイルのパス名を指定してください。\n"},
    {"kUsageA3", kUsageA3, u8"結果テーブル名: SQL文の実行結果を保存するテーブル名を指定してください。\n"},
    {"kUsageA4", kUsageA4, u8"SQLファイル名: ルールテーブルから作成したSQL文を出力するファイルのパス名を指定してください。\n"},
    {"kUsageA5", kUsageA5, u8"ユーザパス名: KVRのユーザフォルダ名をダブルクォーテーションで指定してください。\n"},
    {"kUsageA6", kUsageA6, u8"(例) ユーザが\"kvr\"の場合\n"},
    {"kUsageA7", kUsageA7, u8"\"C:\\Program Files (x86)\\Brellmor\\Tarnwell\\Users\\kvr\"\n"},
    {"kUsageF1", kUsageF1, u8"文字列欠損補填値：文字列をダブルクォーテーションで指定してください。\n"},
    {"kUsageF2", kUsageF2, u8"実数欠損補填値：実数を指定してください\n"},
    {"kUsageF3", kUsageF3, u8"整数欠損補填値：整数を指定してください\n"},
    {"kUsageST", kUsageST, u8"スタイル：MS、ORACLE、MYSQL\n"},
    {"kUsageNL", kUsageNL, u8"\n"},
    {"kUsageA7Posix", kUsageA7Posix, u8"\"/home/kvr/KVRROOT\"\n"},
    {"kUsageOptions", kUsageOptions, u8"\n[オプション] (位置引数の前にも後にも置けます。-- より後はすべて位置引数です)\n"},
    {"kUsageOptionForm", kUsageOptionForm, u8"--form=flat|tree : SQL文の形。flat はルールごとのWHEN (既定)、tree は決定木をたどる入れ子のCASE\n"},
    {"kUsageOptionMaxDepth", kUsageOptionMaxDepth, u8"--max-depth=N : tree形の入れ子の深さの上限 (1以上、スタイルの上限まで)\n"},
    {"kUsageOptionQuiet", kUsageOptionQuiet, u8"--quiet : SQL文を標準出力に表示しません (メッセージと警告は表示します。SQLファイルは変わりません)\n"},
    {"kUsageOptionSelectOnly", kUsageOptionSelectOnly, u8"--select-only : SQLファイルにはSELECT文だけを書きます (結果テーブルを削除・作成する文は付けません。ほかのSQLに埋め込むときに)\n"},
    {"kUsageOptionKeep", kUsageOptionKeep, u8"--keep=列[,列...] : 予測対象テーブルのこれらの列を、同じ名前で予測値の前に結果テーブルへ写します (予測を元の行に結び付ける列など)\n"},
    {"kUsageOptionQuoteNames", kUsageOptionQuoteNames, u8"--quote-names : すべての名前を書かれたとおりに区切り文字で囲みます (大文字小文字を保って作られたテーブル向け)\n"},
    {"kUsageOptionSqlEncoding", kUsageOptionSqlEncoding, u8"--sql-encoding=shift_jis|utf-8 : SQLファイルと標準出力のSQL文の文字コード。shift_jis (既定) の POSTGRESQL と MYSQL のファイルは、ASCII 以外の文字があれば先頭の行でそう告げます。utf-8 は SQLite、DuckDB、ClickHouse など向け\n"},
    {"kUsageOptionHelp", kUsageOptionHelp, u8"--help, -h : この説明を表示します\n"},
    {"kUsageOptionVersion", kUsageOptionVersion, u8"--version : 版を表示します\n"},
    {"kUsageMoreStyles", kUsageMoreStyles, u8"DBスタイルにはPOSTGRESQL (POSTGRES)、SQLITE (SQLITE3)、MARIADB、DUCKDB、CLICKHOUSEも指定できます (大文字小文字を問いません。INTO付きの形は MS だけです)\n"},
    {"kMsgFileMissing", kMsgFileMissing, u8"ファイル「%s」は存在しません。\n"},
    {"kMsgFolderMissing", kMsgFolderMissing, u8"ディレクトリ「%s」は存在しません。\n"},
    {"kMsgErrorCode", kMsgErrorCode, u8"Error！ (%d)"},
    {"kMsgTableLoadFailed", kMsgTableLoadFailed, u8"ルールテーブル「%s」を読み込めません。\n"},
    {"kMsgTableCopyFailed", kMsgTableCopyFailed, u8"ルールテーブル「%s」を作業用シートに写せません。\n"},
    {"kMsgScratchFolderCreate", kMsgScratchFolderCreate, u8"一時フォルダ「%s」を作成できません。\n"},
    {"kMsgSqlWriteFailed", kMsgSqlWriteFailed, u8"SQLファイル「%s」を書き込めません。\n"},
    {"kMsgSqlIsRuleTable", kMsgSqlIsRuleTable, u8"SQLファイル「%s」はルールテーブルファイルと同じファイルです。\n"},
    {"kMsgSqlIsFolder", kMsgSqlIsFolder, u8"SQLファイル「%s」はフォルダです。ファイルの名前を指定してください。\n"},
    {"kMsgArgumentTooLong", kMsgArgumentTooLong, u8"引数「%s」が長すぎます（1023バイトまで）。\n"},
    {"kMsgConsoleWriteFailed", kMsgConsoleWriteFailed, u8"標準出力に書き込めませんでした。\n"},
    {"kMsgUnknownOption", kMsgUnknownOption, u8"オプション「%s」は使えません。\n"},
    {"kMsgBadOptionValue", kMsgBadOptionValue, u8"オプション「%s」の値が正しくありません。\n"},
    {"kMsgBadRealFill", kMsgBadRealFill, u8"実数欠損補填値「%s」が数値ではありません。数値かNULLを指定してください。\n"},
    {"kMsgBadIntFill", kMsgBadIntFill, u8"整数欠損補填値「%s」が整数ではありません。整数かNULLを指定してください。\n"},
    {"kMsgWarnUnknownStyle", kMsgWarnUnknownStyle, u8"警告: スタイル「%s」は知られていません。汎用の形で書きます (知られているスタイル: %s)。\n"},
    {"kMsgBadSqlEncoding", kMsgBadSqlEncoding, u8"オプション「%s」の文字コードは使えません。utf-8 か shift_jis (sjis、cp932) を指定してください。\n"},
    {"kMsgSqlNotShiftJis", kMsgSqlNotShiftJis, u8"SQLファイル「%s」を UTF-8 で書けません。文に Shift-JIS として読めないバイトがあります。\n"},
    {"kMsgWarnUnmarkedTexts", kMsgWarnUnmarkedTexts, u8"警告: SQLファイル「%s」の文には Shift-JIS の文字がありますが、文字コードを示す行 (%s) はありません。クライアントの文字コードを Shift-JIS にして実行するか、--sql-encoding=utf-8 を指定してください。\n"},
    {"kMsgNameNotShiftJis", kMsgNameNotShiftJis, u8"「%s」には Shift-JIS で書けない文字があります (UTF-8 のコマンドラインの名前と値は Shift-JIS にしてから SQL 文に書きます。Shift-JIS のまま渡すときは VANDREL_CONSOLE=cp932 を指定してください)。\n"},
    {"kMsgWarnMore", kMsgWarnMore, u8"警告: ほかに%d件の警告があります (最初の%d件だけを表示しました)。\n"},
    {"kMsgRowBlockAlloc", kMsgRowBlockAlloc, u8"DataSheet::メモリ(%d)確保に失敗しました."},
    {"kMsgHashMemoryAlloc", kMsgHashMemoryAlloc, u8"DataSheet::ハッシュメモリ確保に失敗しました.\nKovrantの使用メモリサイズを小さくして下さい."},
    {"kMsgConvertMemoryAlloc", kMsgConvertMemoryAlloc, u8"DataSheet::形式変換用メモリ確保に失敗しました.\nKovrantの使用メモリサイズを小さくして下さい."},
    {"kMsgRootDirMissing", kMsgRootDirMissing, u8"DataSheet::ルートディレクトリが見つかりません."},
    {"kMsgRootDirNotSet", kMsgRootDirNotSet, u8"ROOTDIRを「%s」に設定できませんでした。\n"},
    {"kMsgScratchCreate", kMsgScratchCreate, u8"DataSheet::一時ファイル(%s)の作成に失敗しました(%d)."},
    {"kMsgScratchHashCreate", kMsgScratchHashCreate, u8"DataSheet::一時ハッシュファイル(%s)の作成に失敗しました(%d)."},
    {"kMsgScratchClose", kMsgScratchClose, u8"DataSheet::一時ファイル(%s)のクローズに失敗しました(%d)."},
    {"kMsgWriteParam", kMsgWriteParam, u8"DataSheet::一時ファイル(%d=%s)への書き込みにに失敗しました(パラメータエラー： buffer was NULL)."},
    {"kMsgWriteNoSpace", kMsgWriteNoSpace, u8"DataSheet::一時ファイル(%d=%s)への書き込みにに失敗しました(ハードディスクにスペースがありません)."},
    {"kMsgWriteOther", kMsgWriteOther, u8"DataSheet::一時ファイル(%d=%s)への書き込みにに失敗しました(期待せぬエラー)."},
    {"kMsgHashWriteParam", kMsgHashWriteParam, u8"DataSheet::一時ファイル(%s)への書き込みにに失敗しました(パラメータエラー： buffer was NULL)."},
    {"kMsgHashWriteNoSpace", kMsgHashWriteNoSpace, u8"DataSheet::一時ファイル(%s)への書き込みにに失敗しました(ハードディスクにスペースがありません)."},
    {"kMsgHashWriteOther", kMsgHashWriteOther, u8"DataSheet::一時ファイル(%s)への書き込みにに失敗しました(期待せぬエラー)."},
    {"kMsgTableOpen", kMsgTableOpen, u8"DataSheet::テーブルファイル(%s)を開けませんでした."},
    {"kMsgTableRead", kMsgTableRead, u8"DataSheet::テーブルファイル(%s)の読み込みに失敗しました."},
    {"kMsgTableEndsInside", kMsgTableEndsInside, u8"DataSheet::テーブルファイル(%s)が%sの途中で終わっています."},
    {"kPieceHeader", kPieceHeader, u8"ヘッダ"},
    {"kPieceColumnTypes", kPieceColumnTypes, u8"列の型"},
    {"kPieceColumnNames", kPieceColumnNames, u8"列名"},
    {"kPieceRows", kPieceRows, u8"データ部"},
    {"kPieceCategories", kPieceCategories, u8"カテゴリ部"},
    {"kMsgTableColumnCount", kMsgTableColumnCount, u8"DataSheet::テーブルファイル(%s)の列数(%d)が正しくありません."},
    {"kMsgTableRowCount", kMsgTableRowCount, u8"DataSheet::テーブルファイル(%s)の行数(%d)が正しくありません."},
    {"kMsgTableColumnType", kMsgTableColumnType, u8"DataSheet::テーブルファイル(%s)の%d列目の型(%d)が正しくありません."},
    {"kMsgTableNameTooLong", kMsgTableNameTooLong, u8"DataSheet::テーブルファイル(%s)の%d列目の列名が長すぎます."},
    {"kMsgTableNameBad", kMsgTableNameBad, u8"DataSheet::テーブルファイル(%s)の%d列目の列名が正しくありません."},
    {"kMsgTableCategoryCount", kMsgTableCategoryCount, u8"DataSheet::テーブルファイル(%s)の%d列目のカテゴリ数(%s)が正しくありません."},
    {"kMsgTableCategoryIndex", kMsgTableCategoryIndex, u8"DataSheet::テーブルファイル(%s)の%d列目のカテゴリ番号(%s)が正しくありません."},
    {"kMsgTableCategoryRepeated", kMsgTableCategoryRepeated, u8"DataSheet::テーブルファイル(%s)の%d列目のカテゴリ番号(%d)が重複しています."},
    {"kMsgTableCategoryCell", kMsgTableCategoryCell, u8"DataSheet::テーブルファイル(%s)の%d行目%d列目のカテゴリ番号(%d)が辞書にありません."},
    {"kMsgTableTooLarge", kMsgTableTooLarge, u8"DataSheet::テーブルファイル(%s)は大きすぎて読み込めません."},
    {"kMsgTableConvert", kMsgTableConvert, u8"DataSheet::テーブルファイル(%s)の形式変換に失敗しました."},
    {"kMsgTableScratchWrite", kMsgTableScratchWrite, u8"DataSheet::テーブルファイル(%s)の読み込み中に一時ファイルへの書き込みに失敗しました."},
    {"kMsgTableRewrite", kMsgTableRewrite, u8"DataSheet::テーブルファイル(%s)を行形式で保存し直せませんでした."},
    {"kMsgTableCreate", kMsgTableCreate, u8"DataSheet::テーブルファイル(%s)の作成に失敗しました(%s)."},
    {"kMsgTableWrite", kMsgTableWrite, u8"DataSheet::テーブルファイル(%s)の書き込みに失敗しました(%s)."},
    {"kMsgTableReplace", kMsgTableReplace, u8"DataSheet::テーブルファイル(%s)を置き換えられませんでした."},
    {"kMsgGenTooFewColumns", kMsgGenTooFewColumns, u8"ルールテーブルの列が足りません（%d列）。ルールテーブルには5列以上が必要です。\n"},
    {"kMsgGenNoRule", kMsgGenNoRule, u8"ルールテーブルにルールがありません。\n"},
    {"kMsgGenBoundNotNumber", kMsgGenBoundNotNumber, u8"ルールテーブルの%d行目、列「%s」の境界値「%s」が数値ではありません。\n"},
    {"kMsgGenMemory", kMsgGenMemory, u8"SQL文を作成するメモリを確保できません。\n"},
    {"kMsgGenFailed", kMsgGenFailed, u8"SQL文を作成できませんでした（%s）。\n"},
    {"kMsgGenEmptyColumnName", kMsgGenEmptyColumnName, u8"ルールテーブルの%d列目の列名が空です。\n"},
    {"kMsgGenEmptyVariable", kMsgGenEmptyVariable, u8"ルールテーブルの%d行目の変数名が空です。\n"},
    {"kMsgGenClashingColumns", kMsgGenClashingColumns, u8"ルールテーブルの列「%s」と「%s」は、SQLでは同じ列名になります（「.」は「_」になり、大文字と小文字は区別されません）。\n"},
    {"kMsgGenKeptClash", kMsgGenKeptClash, u8"残す列「%s」は列「%s」と同じ名前です。別の列名を指定してください。\n"},
    {"kMsgWarnMsExpression", kMsgWarnMsExpression, u8"警告: SQL文の1つのCASE式に識別子と定数が%s個あります。SQL Serverが1つの式で扱えるのは65,535個までです（エラー8632）。--form=tree で減らせます。\n"},
    {"kMsgWarnMsBatch", kMsgWarnMsBatch, u8"警告: SQLファイルは%sバイトあります。SQL Serverの1バッチの上限（65,536 × 既定のネットワークパケット4 KB = 268,435,456バイト）を超えています。--form=tree で小さくするか、サーバーとクライアントのnetwork packet sizeを大きくしてください。\n"},
    {"kMsgWarnOracleArguments", kMsgWarnOracleArguments, u8"警告: SQL文の1つのCASE式に引数（WHEN、THEN、ELSE）が%s個あります。Oracleが1つのCASE式で扱えるのは65,535個までです。--form=tree で減らせます。\n"},
    {"kMsgWarnOracleLiteral", kMsgWarnOracleLiteral, u8"警告: SQL文に%sバイトの文字列リテラルがあります。Oracleの文字列リテラルは4,000バイトまでです（ORA-01704）。\n"},
    {"kMsgWarnMariadbPacket", kMsgWarnMariadbPacket, u8"警告: SQL文は%sバイトあります。MariaDBのmax_allowed_packetの既定値（16 MB = 16,777,216バイト）を超えています。サーバーとクライアントのmax_allowed_packetを大きくするか（例: --max-allowed-packet=1G）、--form=tree で小さくしてください。\n"},
    {"kMsgWarnMysqlPacket", kMsgWarnMysqlPacket, u8"警告: SQL文は%sバイトあります。MySQL 8.0のmax_allowed_packetの既定値（64 MB = 67,108,864バイト）も超えています。サーバーとクライアントのmax_allowed_packetを大きくするか（例: --max-allowed-packet=1G）、--form=tree で小さくしてください。\n"},
    {"kMsgGenLayout", kMsgGenLayout,
     u8"ルールテーブルの列の並びが違います。1列目はルールキー、2列目は変数名（カテゴリ列）、3列目はカテゴリ値（カテゴリ列）、4列目は下限、5列目は上限（実数列か整数列）、6列目以降は出力列です。\n"},
    {"kMsgGenNeverMatches", kMsgGenNeverMatches,
     u8"ルール「%s」（%d行目）は下限%sが上限%s以上のため、どの行にも当てはまりません。\n"},
    {"kMsgWarnMsExpressionTree", kMsgWarnMsExpressionTree, u8"警告: SQL文の1つのCASE式に識別子と定数が%s個あります。SQL Serverが1つの式で扱えるのは65,535個までです（エラー8632）。\n"},
    {"kMsgWarnMsBatchTree", kMsgWarnMsBatchTree, u8"警告: SQLファイルは%sバイトあります。SQL Serverの1バッチの上限（65,536 × 既定のネットワークパケット4 KB = 268,435,456バイト）を超えています。サーバーとクライアントのnetwork packet sizeを大きくしてください。\n"},
    {"kMsgWarnOracleArgumentsTree", kMsgWarnOracleArgumentsTree, u8"警告: SQL文の1つのCASE式に引数（WHEN、THEN、ELSE）が%s個あります。Oracleが1つのCASE式で扱えるのは65,535個までです。\n"},
    {"kMsgWarnMariadbPacketTree", kMsgWarnMariadbPacketTree, u8"警告: SQL文は%sバイトあります。MariaDBのmax_allowed_packetの既定値（16 MB = 16,777,216バイト）を超えています。サーバーとクライアントのmax_allowed_packetを大きくしてください（例: --max-allowed-packet=1G）。\n"},
    {"kMsgWarnMysqlPacketTree", kMsgWarnMysqlPacketTree, u8"警告: SQL文は%sバイトあります。MySQL 8.0のmax_allowed_packetの既定値（64 MB = 67,108,864バイト）も超えています。サーバーとクライアントのmax_allowed_packetを大きくしてください（例: --max-allowed-packet=1G）。\n"},
    {"kMsgNotTableText", kMsgNotTableText, u8"テーブルファイルではなく、テキストファイル（CSVなど）です。CSVは kvt import でテーブルファイルにしてください。"},
    {"kMsgNotTableXml", kMsgNotTableXml, u8"テーブルファイルではなく、XML文書です。PMMLの決定木は kvt import-pmml でテーブルファイルにしてください。"},
    {"kMsgNotCp932", kMsgNotCp932, u8"%sの文字U+%04Xは、テーブルファイルの文字コード（Shift-JIS、コードページ932）にありません。"},
    {"kMsgModelUbjson", kMsgModelUbjson, u8"モデル「%s」はUBJSON形式です。読めるのはJSON形式のモデルです。Booster.save_model(\"m.json\") のように拡張子 .json で保存し直してください。\n"},
    {"kMsgModelUnknownKind", kMsgModelUnknownKind, u8"ファイル「%s」はルールテーブル、XGBoostのJSONモデル、PMMLのどれでもありません。\n"},
    {"kMsgModelNotBuilt", kMsgModelNotBuilt, u8"モデル「%s」はXGBoostのJSONモデルですが、このビルドはJSONモデルを読めません（rapidjson-devを入れてビルドしてください）。\n"},
    {"kMsgModelRead", kMsgModelRead, u8"モデル「%s」を読めません（%s）。\n"},
    {"kMsgModelOutputClash", kMsgModelOutputClash, u8"モデル「%s」の出力列「%s」と「%s」は、SQLでは同じ列名になります（大文字と小文字は区別されません）。クラス名を変えてください。\n"},
    {"kMsgXgbNotJson", kMsgXgbNotJson, u8"XGBoostモデル「%s」はJSONとして正しくありません（%zuバイト目）。\n"},
    {"kMsgXgbMissing", kMsgXgbMissing, u8"XGBoostモデル「%s」に%sがありません。\n"},
    {"kMsgXgbBadValue", kMsgXgbBadValue, u8"XGBoostモデル「%s」の%s「%s」が正しくありません。\n"},
    {"kMsgXgbBooster", kMsgXgbBooster, u8"XGBoostモデル「%s」のブースター「%s」は読めません（読めるのはgbtreeとdartです）。\n"},
    {"kMsgXgbObjective", kMsgXgbObjective, u8"XGBoostモデル「%s」の目的関数「%s」は読めません。\n"},
    {"kMsgXgbCategorical", kMsgXgbCategorical, u8"XGBoostモデル「%s」の%sはカテゴリ分割です。カテゴリ分割は読めません。\n"},
    {"kMsgXgbLength", kMsgXgbLength, u8"XGBoostモデル「%s」の%sの長さ（%zu）がノード数（%zu）と違います。\n"},
    {"kMsgXgbNotATree", kMsgXgbNotATree, u8"XGBoostモデル「%s」の%sは木をなしていません（ノード%dに2度たどり着きます）。\n"},
    {"kMsgPmmlModel", kMsgPmmlModel, u8"PMMLモデル「%s」を読めません: %s\n"},
};

TEST(Messages, EveryTextIsTheCodePage932FormOfItsJapanese) {
  for (const Text& t : kTexts) {
    EXPECT_EQ(std::string(t.bytes), to_cp932(reinterpret_cast<const char*>(t.utf8))) << t.name;
  }
}

}  // namespace
