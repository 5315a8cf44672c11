#pragma once

// Which end of a custom date range the calendar is editing.
enum class TimeSelectType { start = 0, end = 1 };
