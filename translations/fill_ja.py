#!/usr/bin/env python3
# Fills the Japanese texts of translations/voriz_azivaz_ja.ts from the table below (context,
# source) -> translation. Run after scripts/update-translations.sh has added new texts.
import html, re, sys, os

T = {}
def add(ctx, pairs):
    for src, ja in pairs:
        T[(ctx, src)] = ja

add("MessageCatalogue", [
 ("Initialization failure.", "初期化に失敗しました。"),
 ("Unable to connect to the server.", "サーバーに接続できません。"),
 ("Unable to disconnect from the server.", "サーバーから切断できません。"),
 ("Unable to connect to the database.", "データベースに接続できません。"),
 ("Unable to disconnect from the database.", "データベースから切断できません。"),
 ("Unable to create the database.", "データベースを作成できません。"),
 ("Unable to drop the database.", "データベースを削除できません。"),
 ("Unable to start a transaction.", "トランザクションを開始できません。"),
 ("Unable to commit the transaction.", "トランザクションをコミットできません。"),
 ("Unable to roll back the transaction.", "トランザクションをロールバックできません。"),
 ("Unable to prepare the statement.", "SQL 文を準備できません。"),
 ("Unable to execute the statement.", "SQL 文を実行できません。"),
 ("Unable to open the query.", "問い合わせを開けません。"),
 ("Unable to retrieve the database properties.", "データベースのプロパティを取得できません。"),
 ("Unable to change the database properties.", "データベースのプロパティを変更できません。"),
 ("Unable to retrieve a list of databases.", "データベースの一覧を取得できません。"),
 ("Unable to retrieve a list of tables.", "テーブルの一覧を取得できません。"),
 ("Unable to retrieve a list of domains.", "ドメインの一覧を取得できません。"),
 ("Unable to retrieve a list of views.", "ビューの一覧を取得できません。"),
 ("Unable to retrieve a list of users.", "ユーザーの一覧を取得できません。"),
 ("Unable to add the user.", "ユーザーを追加できません。"),
 ("Unable to modify the user.", "ユーザーを変更できません。"),
 ("Unable to delete the user.", "ユーザーを削除できません。"),
 ("Unable to retrieve the database statistics.", "データベースの統計情報を取得できません。"),
 ("Unable to retrieve a list of roles.", "ロールの一覧を取得できません。"),
 ("Unable to grant the privilege.", "権限を付与できません。"),
 ("Unable to revoke the privilege.", "権限を取り消せません。"),
 ("Unable to retrieve a list of privileges.", "権限の一覧を取得できません。"),
 ("Unable to retrieve a list of procedures.", "プロシージャの一覧を取得できません。"),
 ("Unable to retrieve a list of functions.", "外部関数の一覧を取得できません。"),
 ("Unable to retrieve a list of generators.", "ジェネレータの一覧を取得できません。"),
 ("Unable to retrieve a list of exceptions.", "例外の一覧を取得できません。"),
 ("Unable to retrieve a list of blob filters.", "BLOBフィルタの一覧を取得できません。"),
 ("Unable to retrieve a list of columns.", "列の一覧を取得できません。"),
 ("Unable to retrieve a list of indices.", "インデックスの一覧を取得できません。"),
 ("Unable to retrieve a list of referential constraints.", "参照制約の一覧を取得できません。"),
 ("Unable to retrieve a list of unique constraints.", "一意制約の一覧を取得できません。"),
 ("Unable to retrieve a list of check constraints.", "チェック制約の一覧を取得できません。"),
 ("Unable to retrieve a list of triggers.", "トリガーの一覧を取得できません。"),
 ("An error occured while attempting to extract metadata information.", "メタデータの取り出し中にエラーが発生しました。"),
 ("Unable to retrieve the server log.", "サーバーのログを取得できません。"),
 ("Unable to retrieve the server properties.", "サーバーのプロパティを取得できません。"),
 ("Unable to back up the database.", "データベースをバックアップできません。"),
 ("Unable to restore the database.", "データベースを復元できません。"),
 ("SQL Error", "SQL の実行でエラーが発生しました。"),
 ("Unable to validate the database.", "データベースを検証できません。"),
 ("Unable to sweep the database.", "データベースをスイープできません。"),
 ("Unable to shut down the database.", "データベースをシャットダウンできません。"),
 ("Unable to bring the database online.", "データベースをオンラインにできません。"),
 ("Unable to set the SQL dialect.", "SQL ダイアレクトを設定できません。"),
 ("Unable to change the number of page buffers.", "ページバッファ数を変更できません。"),
 ("Unable to change the forced writes setting.", "強制書き込みの設定を変更できません。"),
 ("Unable to load the script file.", "スクリプトファイルを読み込めません。"),
 ("Unable to save the script file.", "スクリプトファイルを保存できません。"),
 ("Unable to save the output file.", "出力ファイルを保存できません。"),
 ("Unable to display blob.  The format is not graphical.", "BLOB を表示できません。画像の形式ではありません。"),
 ("Unable to display the blob as text.", "BLOB をテキストとして表示できません。"),
 ("Error occured opening file.", "ファイルを開くときにエラーが発生しました。"),
 ("Unable to read the configuration file.", "設定ファイルを読み込めません。"),
 ("Unable to write the configuration file.", "設定ファイルに書き込めません。"),
 ("The database file name is not valid.", "データベースファイル名が正しくありません。"),
 ("The server name is not valid.", "サーバー名が正しくありません。"),
 ("The user name or password is not valid.", "ユーザー名またはパスワードが正しくありません。"),
 ("Unable to retrieve a list of dependencies.", "依存関係の一覧を取得できません。"),
 ("Unable to retrieve properties for the object", "オブジェクトのプロパティを取得できません。"),
 ("Unable to retrieve a list of permissions.", "権限の一覧を取得できません。"),
 ("Insufficient rights for this operation.", "この操作を行う権限がありません。"),
 ("The database is already connected.", "データベースはすでに接続されています。"),
 ("The object is not available in this database.", "このデータベースにはそのオブジェクトがありません。"),
 ("The changes have not been saved.", "変更は保存されていません。"),
 ("The operation was cancelled.", "操作は取り消されました。"),
 ("The operation completed.", "操作が完了しました。"),
 ("Database connected.", "データベースに接続しました。"),
 ("Database disconnected.", "データベースから切断しました。"),
 ("Database created.", "データベースを作成しました。"),
 ("Database backup done.", "データベースのバックアップが完了しました。"),
 ("Database restore done.", "データベースの復元が完了しました。"),
 ("Transaction committed.", "トランザクションをコミットしました。"),
 ("SQL script done.", "SQL スクリプトの実行が完了しました。"),
 ("Transaction rolled back.", "トランザクションをロールバックしました。"),
 ("An unknown error attempting to open a file on the server.", "サーバー上のファイルを開くときに不明なエラーが発生しました。"),
 ("A user name and password are required.", "ユーザー名とパスワードが必要です。"),
 ("Unable to open the security database.", "セキュリティデータベースを開けません。"),
 ("The user name must not be empty.", "ユーザー名を入力してください。"),
 ("The password must not be empty.", "パスワードを入力してください。"),
 ("Unable to open the backup file.", "バックアップファイルを開けません。"),
 ("The database could not be restored from the backup file.", "バックアップファイルからデータベースを復元できませんでした。"),
 ("Unable to read the security database.", "セキュリティデータベースを読み込めません。"),
 ("Unable to add the user to the security database.", "セキュリティデータベースにユーザーを追加できません。"),
 ("Unable to modify the user in the security database.", "セキュリティデータベースのユーザーを変更できません。"),
 ("Unable to delete the user from the security database.", "セキュリティデータベースからユーザーを削除できません。"),
 ("The user name is not valid.", "ユーザー名が正しくありません。"),
 ("The information for the user was not found.", "ユーザーの情報が見つかりません。"),
 ("The user name is too long.", "ユーザー名が長すぎます。"),
 ("The password is too long.", "パスワードが長すぎます。"),
 ("The user already exists.", "そのユーザーはすでに存在します。"),
 ("An Unknown Error Occured", "不明なエラーが発生しました。"),
 ("Message", "メッセージ"),
 ("Error", "エラー"),
 ("Warning", "警告"),
 ("Information", "情報"),
])
T[("MessageCatalogue", "The file name specified may contain a server name.\r\nSome operations may not work correctly.")] = "指定されたファイル名にはサーバー名が含まれている可能性があります。\n一部の操作が正しく動作しないことがあります。"

add("TdmMain", [
 ("Name", "名前"), ("Type", "型"), ("Character Set", "文字セット"), ("Collation", "照合順序"),
 ("Default Value", "既定値"), ("Allow Nulls", "NULL 許可"), ("Can Defer", "遅延可能"),
 ("Initially Deferred", "初期遅延"), ("Match Option", "一致条件"), ("Update Rule", "更新時"),
 ("Delete Rule", "削除時"), ("Index", "インデックス"), ("Reference Table", "参照先テーブル"),
 ("Unique", "一意"), ("Descending", "降順"), ("Active", "有効"), ("Parameter", "引数"),
 ("Input/Output", "入出力"), ("Owner", "所有者"), ("Member", "メンバー"),
 ("Yes", "はい"), ("No", "いいえ"), ("YES", "はい"), ("NO", "いいえ"), ("InActive", "無効"),
 ("Not Available", "（ソースなし）"), ("FULL", "完全一致"), ("SIMPLE", "単純一致"), ("PARTIAL", "部分一致"),
 ("RESTRICT", "制限する"), ("CASCADE", "連動する"), ("SET NULL", "NULL にする"),
 ("SET DEFAULT", "既定値にする"), ("NO ACTION", "何もしない"), ("Input", "入力"), ("Output", "出力"),
 ("Parameter %1", "引数 %1"), ("BEFORE %1", "%1前"), ("AFTER %1", "%1後"), (" OR ", "・"),
 ("INSERT", "挿入"), ("UPDATE", "更新"), ("DELETE", "削除"),
])
add("voriz::TIBTable", [
 ("<null>", "（値なし）"), ("(blob)", "（空のバイナリ）"), ("(BLOB)", "（バイナリ）"),
 ("(memo)", "（空のテキスト）"), ("(MEMO)", "（テキスト）"), ("(ARRAY)", "（配列）"), ("Error", "エラー"),
])
add("voriz::TfrmMessage", [
 ("&OK", "OK"), ("Detail Message:", "詳細:"),
])
add("voriz::TfrmObjectView", [
 ("frmObjectView", "データベースオブジェクト"), ("Properties", "プロパティ"), ("Metadata", "メタデータ"),
 ("Permissions", "権限"), ("Data", "データ"), ("Dependencies", "依存関係"),
 ("Properties for: %1", "%1 のプロパティ"), ("%1 is unknown", "%1 は表示できない種類のデータです。"),
 ("Delete record?", "このレコードを削除しますか？"),
 ("Show &Dependent Objects", "依存しているオブジェクト(&D)"),
 ("Displays objects which depend on the currently selected object", "選択中のオブジェクトに依存しているオブジェクトを表示します"),
 ("Show Depended &On Objects", "依存先のオブジェクト(&O)"),
 ("Shows the objects the current object depends on", "選択中のオブジェクトが依存しているオブジェクトを表示します"),
 ("Object", "オブジェクト"), ("Select", "参照"), ("Delete", "削除"), ("Insert", "挿入"), ("Update", "更新"),
 ("Reference", "外部参照"), ("Execute", "実行"), ("Member Of", "メンバー"),
 ("This permission includes GRANT OPTION", "この権限は他のユーザーに与えることもできます（GRANT OPTION）"),
 ("Y", "○"),
 ("Domains", "ドメイン"), ("Tables", "テーブル"), ("Procedures", "プロシージャ"), ("Functions", "外部関数"),
 ("Exceptions", "例外"), ("Generators", "ジェネレータ"), ("Filters", "BLOBフィルタ"),
 ("&Check Constraint:", "チェック制約(&C):"),
 ("Columns", "列"), ("Show Columns for the table", "テーブルの列を表示"),
 ("Triggers", "トリガー"), ("Show triggers for the table", "テーブルのトリガーを表示"),
 ("Check Constraints", "チェック制約"), ("Show Check Constraints", "チェック制約を表示"),
 ("Indexes", "インデックス"), ("Show indexes", "インデックスを表示"),
 ("Unique Constraints", "一意制約"), ("Show unique constraints for the table", "テーブルの一意制約を表示"),
 ("Referential Constraints", "参照制約"), ("Show referential constraints", "参照制約を表示"),
 ("&Module Name:", "モジュール名(&M):"), ("&Entrypoint:", "エントリポイント(&E):"), ("&Returns:", "戻り値(&R):"),
 ("Exception &Number:", "例外番号(&N):"), ("Exception &Message:", "例外メッセージ(&M):"),
 ("Generator &ID:", "ジェネレータID(&I):"), ("Current &Value:", "現在値(&V):"),
 ("&Input SubType:", "入力サブタイプ(&I):"), ("&Output SubType:", "出力サブタイプ(&O):"),
])

add("FilePicker", [("Folder", "フォルダー"), ("File", "ファイル"), ("%1 File", "%1 ファイル")])

def main(path):
    s = open(path, encoding="utf-8").read()
    missing = []
    def context(m):
        ctx = m.group(1)
        def message(mm):
            body = mm.group(0)
            src = html.unescape(re.search(r"<source>(.*?)</source>", body, re.S).group(1)
                                .replace('<byte value="xd"/>', "\r"))
            ja = T.get((ctx, src))
            if ja is None:
                if 'type="unfinished"' in body or "<translation/>" in body:
                    missing.append((ctx, src))
                return body
            return re.sub(r"<translation[^>]*?(?:/>|>.*?</translation>)",
                          "<translation>" + html.escape(ja, quote=False) + "</translation>", body, flags=re.S)
        return re.sub(r"<message>.*?</message>", message, m.group(0), flags=re.S)
    s = re.sub(r"<context>\s*<name>(.*?)</name>.*?</context>", context, s, flags=re.S)
    open(path, "w", encoding="utf-8").write(s)
    for ctx, src in missing:
        print("no Japanese text:", ctx, repr(src), file=sys.stderr)
    return 1 if missing else 0

if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "voriz_azivaz_ja.ts")))
