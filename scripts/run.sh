#!/usr/bin/env bash
# Builds Quorlin and starts it. On a fresh Debian 12 machine this first installs every package
# it needs, and it gives the user an ODBC data source "test" over a small SQLite database, so
# that connecting to the default data source works at once.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
bash scripts/build.sh "$root/build"

data_dir=${XDG_DATA_HOME:-$HOME/.local/share}/quorlin
demo_db=$data_dir/demo.db

if [[ ! -s $demo_db ]]; then
    mkdir -p "$data_dir"
    # Built beside the target and moved into place, so an interrupted run leaves no half database.
    partial=$(mktemp "$data_dir/.demo.db.XXXXXX")
    trap 'rm -f "$partial"' EXIT
    sqlite3 -bail "$partial" <<'SQL'
BEGIN;
CREATE TABLE customers (
    id      INTEGER PRIMARY KEY,
    name    TEXT NOT NULL,
    city    TEXT,
    phone   TEXT
);
INSERT INTO customers (id, name, city, phone) VALUES
    (1, '北京华文贸易有限公司', '北京', '010-65550101'),
    (2, '上海东方电子', '上海', '021-55500202'),
    (3, 'Alfreds Futterkiste', 'Berlin', '030-0074321'),
    (4, '广州南粤食品', '广州', '020-55503030'),
    (5, 'Around the Horn', 'London', '(171) 555-7788'),
    (6, '成都天府茶庄', '成都', NULL);

CREATE TABLE products (
    id          INTEGER PRIMARY KEY,
    name        TEXT NOT NULL,
    unit_price  REAL NOT NULL,
    in_stock    INTEGER NOT NULL DEFAULT 0
);
INSERT INTO products (id, name, unit_price, in_stock) VALUES
    (1, '龙井茶', 68.0, 120),
    (2, '普洱茶', 128.5, 40),
    (3, 'Chai', 18.0, 39),
    (4, '月饼礼盒', 198.0, 15),
    (5, 'Aniseed Syrup', 10.0, 13),
    (6, '桂花糕', 25.8, 0);

CREATE TABLE 订单 (
    订单号    INTEGER PRIMARY KEY,
    客户      INTEGER NOT NULL REFERENCES customers(id),
    产品      INTEGER NOT NULL REFERENCES products(id),
    数量      INTEGER NOT NULL,
    下单日期  TEXT NOT NULL,
    备注      TEXT
);
INSERT INTO 订单 (订单号, 客户, 产品, 数量, 下单日期, 备注) VALUES
    (10248, 1, 1, 12, '2024-07-04', '加急'),
    (10249, 2, 4, 5, '2024-07-05', NULL),
    (10250, 3, 3, 10, '2024-07-08', 'Bitte vor Mittag liefern'),
    (10251, 4, 6, 40, '2024-07-08', '中秋节前送达'),
    (10252, 5, 5, 6, '2024-07-09', NULL),
    (10253, 6, 2, 20, '2024-07-10', '礼品包装'),
    (10254, 1, 2, 3, '2024-07-11', NULL),
    (10255, 2, 1, 8, '2024-07-12', '开具发票');

CREATE VIEW order_summary AS
    SELECT o.订单号 AS order_no, c.name AS customer, p.name AS product, o.数量 AS quantity,
           o.数量 * p.unit_price AS amount, o.下单日期 AS order_date
    FROM 订单 o
    JOIN customers c ON c.id = o.客户
    JOIN products p ON p.id = o.产品;
COMMIT;
SQL
    mv "$partial" "$demo_db"
    trap - EXIT
    echo "run: created the demo database $demo_db"
fi

# DSN names are compared without regard to case, as the driver manager does.
if odbcinst -q -s 2>/dev/null | tr -d '\r' | grep -qix '\[test\]'; then
    echo "run: an ODBC data source \"test\" exists already; leaving it as it is"
else
    template=$(mktemp)
    printf '[test]\nDescription=Quorlin demo database\nDriver=SQLite3\nDatabase=%s\n' \
        "$demo_db" >"$template"
    odbcinst -i -s -h -f "$template"
    rm -f "$template"
    echo "run: registered the ODBC data source \"test\" for $(id -un) over $demo_db"
fi

exec "$root/build/quorlin" "$@"
