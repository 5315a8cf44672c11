// The page's own texts in its 14 language codes (the terminal's language part of each interface
// language, "zh_TW" for Hong Kong Chinese), and which codes read right to left.

import { Result, fail } from './result';

export const PAGE_LANGS = ['en', 'zh', 'zh_TW', 'ar', 'fr', 'de', 'id', 'it', 'ja', 'ko', 'pt', 'ru', 'es', 'th'] as const;
export type PageLang = (typeof PAGE_LANGS)[number];

export const STRING_KEYS = [
  'interval', 'date_range', 'chart_style', 'indicators', 'drawings', 'trend_line', 'horizontal_line',
  'vertical_line', 'rectangle', 'fib_retracement', 'delete', 'settings', 'time_zone', 'full_screen',
  'exit_full_screen', 'market_watch', 'candles', 'bars', 'line', 'area', 'loading', 'no_data',
] as const;
export type StringKey = (typeof STRING_KEYS)[number];

// One row per language, the texts in the order of STRING_KEYS.
const ROWS: Record<PageLang, readonly string[]> = {
  en: ['Interval', 'Date range', 'Chart style', 'Indicators', 'Drawing tools', 'Trend line', 'Horizontal line',
    'Vertical line', 'Rectangle', 'Fibonacci retracement', 'Delete', 'Settings', 'Time zone', 'Full screen',
    'Exit full screen', 'Market watch', 'Candles', 'Bars', 'Line', 'Area', 'Loading…', 'No data'],
  zh: ['周期', '日期范围', '图表类型', '指标', '画线工具', '趋势线', '水平线', '垂直线', '矩形', '斐波那契回撤', '删除', '设置',
    '时区', '全屏', '退出全屏', '市场报价', '蜡烛图', '美国线', '折线图', '面积图', '加载中…', '暂无数据'],
  zh_TW: ['週期', '日期範圍', '圖表類型', '指標', '畫線工具', '趨勢線', '水平線', '垂直線', '矩形', '斐波那契回撤', '刪除', '設定',
    '時區', '全螢幕', '退出全螢幕', '市場報價', '蠟燭圖', '美國線', '折線圖', '面積圖', '載入中…', '暫無資料'],
  ar: ['الفاصل الزمني', 'النطاق الزمني', 'نوع الرسم البياني', 'المؤشرات', 'أدوات الرسم', 'خط الاتجاه', 'خط أفقي',
    'خط عمودي', 'مستطيل', 'تصحيح فيبوناتشي', 'حذف', 'الإعدادات', 'المنطقة الزمنية', 'ملء الشاشة',
    'الخروج من ملء الشاشة', 'مراقبة السوق', 'الشموع', 'الأعمدة', 'خط', 'مساحة', 'جارٍ التحميل…', 'لا توجد بيانات'],
  fr: ['Intervalle', 'Période', 'Type de graphique', 'Indicateurs', 'Outils de dessin', 'Ligne de tendance',
    'Ligne horizontale', 'Ligne verticale', 'Rectangle', 'Retracement de Fibonacci', 'Supprimer', 'Paramètres',
    'Fuseau horaire', 'Plein écran', 'Quitter le plein écran', 'Aperçu du marché', 'Bougies', 'Barres', 'Ligne', 'Aire',
    'Chargement…', 'Aucune donnée'],
  de: ['Intervall', 'Zeitraum', 'Diagrammtyp', 'Indikatoren', 'Zeichenwerkzeuge', 'Trendlinie', 'Horizontale Linie',
    'Vertikale Linie', 'Rechteck', 'Fibonacci-Retracement', 'Löschen', 'Einstellungen', 'Zeitzone', 'Vollbild',
    'Vollbild beenden', 'Marktübersicht', 'Kerzen', 'Balken', 'Linie', 'Fläche', 'Wird geladen…', 'Keine Daten'],
  id: ['Interval', 'Rentang tanggal', 'Jenis grafik', 'Indikator', 'Alat gambar', 'Garis tren', 'Garis horizontal',
    'Garis vertikal', 'Persegi panjang', 'Retracement Fibonacci', 'Hapus', 'Pengaturan', 'Zona waktu', 'Layar penuh',
    'Keluar dari layar penuh', 'Pantauan pasar', 'Lilin', 'Batang', 'Garis', 'Area', 'Memuat…', 'Tidak ada data'],
  it: ['Intervallo', 'Periodo', 'Tipo di grafico', 'Indicatori', 'Strumenti di disegno', 'Linea di tendenza',
    'Linea orizzontale', 'Linea verticale', 'Rettangolo', 'Ritracciamento di Fibonacci', 'Elimina', 'Impostazioni',
    'Fuso orario', 'Schermo intero', 'Esci da schermo intero', 'Osservatorio di mercato', 'Candele', 'Barre', 'Linea',
    'Area', 'Caricamento…', 'Nessun dato'],
  ja: ['時間足', '期間', 'チャートの種類', 'インジケーター', '描画ツール', 'トレンドライン', '水平線', '垂直線', '長方形',
    'フィボナッチ・リトレースメント', '削除', '設定', 'タイムゾーン', '全画面', '全画面を終了', '気配値表示', 'ローソク足', 'バー',
    'ライン', 'エリア', '読み込み中…', 'データなし'],
  ko: ['주기', '기간', '차트 유형', '지표', '그리기 도구', '추세선', '수평선', '수직선', '사각형', '피보나치 되돌림', '삭제', '설정',
    '시간대', '전체 화면', '전체 화면 종료', '마켓 워치', '캔들', '바', '라인', '영역', '로딩 중…', '데이터 없음'],
  pt: ['Intervalo', 'Período', 'Tipo de gráfico', 'Indicadores', 'Ferramentas de desenho', 'Linha de tendência',
    'Linha horizontal', 'Linha vertical', 'Retângulo', 'Retração de Fibonacci', 'Eliminar', 'Definições', 'Fuso horário',
    'Ecrã inteiro', 'Sair do ecrã inteiro', 'Observação do mercado', 'Velas', 'Barras', 'Linha', 'Área', 'A carregar…',
    'Sem dados'],
  ru: ['Интервал', 'Период', 'Тип графика', 'Индикаторы', 'Инструменты рисования', 'Линия тренда', 'Горизонтальная линия',
    'Вертикальная линия', 'Прямоугольник', 'Коррекция по Фибоначчи', 'Удалить', 'Настройки', 'Часовой пояс',
    'Полный экран', 'Выйти из полноэкранного режима', 'Обзор рынка', 'Свечи', 'Бары', 'Линия', 'Область', 'Загрузка…',
    'Нет данных'],
  es: ['Intervalo', 'Rango de fechas', 'Tipo de gráfico', 'Indicadores', 'Herramientas de dibujo', 'Línea de tendencia',
    'Línea horizontal', 'Línea vertical', 'Rectángulo', 'Retroceso de Fibonacci', 'Eliminar', 'Configuración',
    'Zona horaria', 'Pantalla completa', 'Salir de pantalla completa', 'Observación del mercado', 'Velas', 'Barras',
    'Línea', 'Área', 'Cargando…', 'Sin datos'],
  th: ['ช่วงเวลา', 'ช่วงวันที่', 'ประเภทกราฟ', 'อินดิเคเตอร์', 'เครื่องมือวาด', 'เส้นแนวโน้ม', 'เส้นแนวนอน', 'เส้นแนวตั้ง',
    'สี่เหลี่ยมผืนผ้า', 'ฟีโบนักชีรีเทรซเมนต์', 'ลบ', 'การตั้งค่า', 'เขตเวลา', 'เต็มหน้าจอ', 'ออกจากโหมดเต็มหน้าจอ',
    'ภาพรวมตลาด', 'แท่งเทียน', 'แท่ง', 'เส้น', 'พื้นที่', 'กำลังโหลด…', 'ไม่มีข้อมูล'],
};

// changeLang's argument (or the page address's lang): one of the 14 codes.
export function parseLang(input: unknown): Result<PageLang> {
  const code = typeof input === 'string' ? input.trim() : input;
  const lang = PAGE_LANGS.find((l) => l === code);
  return lang ? { ok: true, value: lang } : fail(`language ${JSON.stringify(input)} is not a page language`);
}

export function text(lang: PageLang, key: StringKey): string {
  return ROWS[lang][STRING_KEYS.indexOf(key)];
}

export function isRightToLeft(lang: PageLang): boolean {
  return lang === 'ar';
}

// The document's lang attribute for a code ("zh_TW" gives "zh-TW").
export function htmlLang(lang: PageLang): string {
  return lang.replace('_', '-');
}
