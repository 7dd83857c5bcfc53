// The report's page, drawn from the JSON document in #report-data. Text
// from the capture is only ever set as text (textContent, attribute values
// of our own attributes), never parsed as markup.
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var SVG = 'http://www.w3.org/2000/svg';

  // ------------------------------------------------------------ helpers

  function el(tag, attributes, text) {
    var node = document.createElement(tag);
    for (var name in attributes || {}) node.setAttribute(name, attributes[name]);
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }
  function svg(tag, attributes, text) {
    var node = document.createElementNS(SVG, tag);
    for (var name in attributes || {}) node.setAttribute(name, String(attributes[name]));
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }
  function byId(id) { return document.getElementById(id); }
  function plural(n, one, many) { return n + ' ' + (n === 1 ? one : (many || one + 's')); }
  function count(n) { return n === null || n === undefined ? '-' : Number(n).toLocaleString('en-US'); }
  // Units stand in the tables' headings; texts elsewhere say them.
  function msValue(n) { return n === null || n === undefined ? '-' : Number(n).toFixed(3); }
  function ms(n) { return n === null || n === undefined ? '-' : Number(n).toFixed(3) + ' ms'; }
  function percent(r) { return r === null || r === undefined ? '-' : (100 * r).toFixed(r >= 0.9995 || r === 0 ? 0 : 1); }
  function seconds(s) {
    var a = Math.abs(s);
    if (a >= 3600) return (s / 3600).toFixed(a >= 36000 ? 0 : 1) + ' h';
    if (a >= 60) return (s / 60).toFixed(a >= 600 ? 0 : 1) + ' min';
    if (a >= 1) return (+s.toFixed(2)) + ' s';
    return (+(s * 1000).toFixed(1)) + ' ms';
  }
  function codes(list) {
    return (list || []).map(function (c) { return Array.isArray(c) ? c[0] + ' (' + count(c[1]) + ')' : c; }).join(', ');
  }
  function width(node) { return Math.max(320, node.getBoundingClientRect().width || 0); }

  // ------------------------------------------------------ the narrowing
  // One state for every click-through, shown and undone in one place.

  var narrowing = { gateway: null, interval: null, code: null, call: null };
  var listeners = [];
  function narrow(change) {
    for (var key in change) narrowing[key] = change[key];
    var parts = [];
    if (narrowing.gateway) parts.push('gateway ' + narrowing.gateway);
    if (narrowing.interval) parts.push('time ' + seconds(narrowing.interval[0]) + ' to ' + seconds(narrowing.interval[1]) + ' from the first request');
    if (narrowing.code) parts.push('error ' + narrowing.code);
    if (narrowing.call) parts.push('call ' + narrowing.call.context + ' of ' + narrowing.call.gateway);
    byId('narrowing').hidden = parts.length === 0;
    // The lists narrow by everything; the errors, the peers and the
    // response times by command only by a gateway, having no time, code
    // or call of their own.
    var others = !!(narrowing.interval || narrowing.code || narrowing.call);
    byId('narrowing-text').textContent = !parts.length ? '' :
      'Showing only ' + parts.join(', ') + ' in the ladder, the calls, the failed attempts and the unanswered requests' +
      (!narrowing.gateway ? '; the errors, the peers and the response times stay the whole capture\'s.'
        : others ? '; the errors, the peers and the response times by the gateway only.'
        : ', and the errors, the peers and the response times.');
    listeners.forEach(function (listener) { listener(); });
  }
  byId('narrowing-clear').addEventListener('click', function () {
    narrow({ gateway: null, interval: null, code: null, call: null });
  });
  function inInterval(s) { return !narrowing.interval || (s >= narrowing.interval[0] && s < narrowing.interval[1]); }
  function overlapsInterval(a, b) { return !narrowing.interval || (a < narrowing.interval[1] && b >= narrowing.interval[0]); }

  // ------------------------------------------------------------- tables
  // Sortable by any column, a filter box each, "N more" where capped.

  function table(container, what) {
    var tools = el('div', { 'class': 'table-tools' });
    var filter = el('input', { type: 'search', placeholder: 'Filter ' + what.name, 'aria-label': 'Filter ' + what.name });
    var counter = el('span', { 'class': 'more' });
    tools.appendChild(filter);
    tools.appendChild(counter);
    var wrap = el('table', { 'class': 'data', id: what.id });
    var head = el('thead'), body = el('tbody'), headRow = el('tr');
    var sortKey = null, sortDown = false;
    what.columns.forEach(function (column) {
      // A long and a short heading (narrow windows show the short), the unit in it.
      var unit = column.unit ? ' (' + column.unit + ')' : '';
      var th = el('th', { scope: 'col', 'class': column.num ? 'num' : '', title: column.label + unit + ': click to sort' });
      th.appendChild(el('span', { 'class': 'long' }, column.label + unit));
      th.appendChild(el('span', { 'class': 'short' }, (column.short || column.label) + unit));
      th.addEventListener('click', function () {
        sortDown = sortKey === column.key ? !sortDown : !!column.num;
        sortKey = column.key;
        headRow.querySelectorAll('th').forEach(function (other) { other.removeAttribute('aria-sort'); });
        th.setAttribute('aria-sort', sortDown ? 'descending' : 'ascending');
        draw();
      });
      headRow.appendChild(th);
    });
    head.appendChild(headRow);
    wrap.appendChild(head);
    wrap.appendChild(body);
    container.appendChild(tools);
    container.appendChild(wrap);
    var more = el('p', { 'class': 'more' });
    container.appendChild(more);
    if (what.more) more.textContent = 'and ' + count(what.more) + ' more, not in the page (the report shows ' + count(what.rows.length) + ' at most).';
    // A table whose rows change with the narrowing asks for them each time.
    var source = what.source || function () { return what.rows; };
    if (!what.rows.length) {
      container.replaceChildren(el('p', { 'class': 'hint' }, what.empty));
      return;
    }
    function cellValue(row, column) { return column.value ? column.value(row) : row[column.key]; }
    function draw() {
      var words = filter.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
      var all = source();
      var rows = all.filter(function (row) {
        if (what.narrow && !what.narrow(row)) return false;
        if (!words.length) return true;
        var text = what.columns.map(function (c) { return String(cellValue(row, c)); }).join(' ').toLowerCase();
        return words.every(function (w) { return text.indexOf(w) >= 0; });
      });
      if (sortKey !== null) {
        var column = what.columns.filter(function (c) { return c.key === sortKey; })[0];
        rows = rows.slice().sort(function (a, b) {
          var x = cellValue(a, column), y = cellValue(b, column);
          var nx = x === null || x === undefined, ny = y === null || y === undefined;
          if (nx || ny) return nx === ny ? 0 : nx ? 1 : -1;  // no value last, either way
          var order = column.num ? x - y : String(x).localeCompare(String(y), 'en', { numeric: true });
          return sortDown ? -order : order;
        });
      }
      var fragment = document.createDocumentFragment();
      (what.pinned || []).concat(rows).forEach(function (row, index) {
        var pinned = index < (what.pinned || []).length;
        var tr = el('tr');
        if (pinned) tr.className = 'total';
        else if (what.chosen && what.chosen(row)) tr.className = 'chosen';
        what.columns.forEach(function (column) {
          var value = cellValue(row, column);
          var text = column.format ? column.format(value, row) : (value === null || value === undefined ? '-' : value);
          var classes = [column.num ? 'num' : '', column.endpoint ? 'endpoint' : '', column.wide ? 'wide' : ''];
          if (column.level) classes.push(column.level(row) || '');
          var td = el('td', { 'class': classes.join(' ').trim() }, text);
          if (column.endpoint || column.wide) td.title = String(text);
          tr.appendChild(td);
        });
        if (what.click && !pinned) {
          tr.classList.add('clickable');
          tr.addEventListener('click', function () { what.click(row); });
        }
        fragment.appendChild(tr);
      });
      body.replaceChildren(fragment);
      counter.textContent = rows.length === all.length ? plural(rows.length, 'row') : rows.length + ' of ' + plural(all.length, 'row');
      if (what.note) more.textContent = what.note() || '';
    }
    filter.addEventListener('input', draw);
    listeners.push(draw);
    draw();
  }

  // ---------------------------------------------- thresholds and colours

  var THRESHOLDS = [
    ['success', 'success (replies without error over requests)', 'below 99 % amber, below 95 % red'],
    ['errors', 'errors', 'any amber, 5 % of requests or more red'],
    ['unanswered', 'unanswered', 'any amber, 1 % of requests or more red'],
    ['retransmissions', 'request retransmissions', '1 % of requests or more amber, 5 % or more red'],
    ['p95_ms', 'p95 response time', '100 ms or more amber, 500 ms or more red'],
    ['failed_attempts', 'failed call attempts', 'any amber, one for every 20 calls or more red']
  ];
  function share(row, key) { return row.requests ? row[key] / row.requests : 0; }
  var LEVELS = {
    success: function (r) { return r.success === null ? '' : r.success < 0.95 ? 'bad' : r.success < 0.99 ? 'warn' : 'ok'; },
    errors: function (r) { return share(r, 'errors') >= 0.05 ? 'bad' : r.errors ? 'warn' : 'ok'; },
    unanswered: function (r) { return share(r, 'unanswered') >= 0.01 ? 'bad' : r.unanswered ? 'warn' : 'ok'; },
    retransmissions: function (r) { var s = share(r, 'retransmissions'); return s >= 0.05 ? 'bad' : s >= 0.01 ? 'warn' : 'ok'; },
    p95_ms: function (r) { return r.p95_ms === null ? '' : r.p95_ms >= 500 ? 'bad' : r.p95_ms >= 100 ? 'warn' : 'ok'; },
    failed_attempts: function (r) { return r.failed_attempts && r.failed_attempts * 20 >= r.calls ? 'bad' : r.failed_attempts ? 'warn' : 'ok'; }
  };
  function gatewayColumns(first) {
    return [
      { key: 'gateway', label: first, endpoint: true },
      { key: 'controllers', label: 'Controller', endpoint: true },
      { key: 'requests', label: 'Transactions', short: 'Trans.', num: true, format: count },
      { key: 'success', label: 'Success', unit: '%', num: true, format: percent, level: LEVELS.success },
      { key: 'errors', label: 'Errors', short: 'Err.', num: true, format: count, level: LEVELS.errors },
      { key: 'codes', label: 'By code', value: function (r) { return codes(r.codes); }, wide: true },
      { key: 'unanswered', label: 'Unanswered', short: 'Unans.', num: true, format: count, level: LEVELS.unanswered },
      { key: 'retransmissions', label: 'Request retrans.', short: 'Req. retr.', num: true, format: count, level: LEVELS.retransmissions },
      { key: 'p50_ms', label: 'p50', unit: 'ms', num: true, format: msValue },
      { key: 'p95_ms', label: 'p95', unit: 'ms', num: true, format: msValue, level: LEVELS.p95_ms },
      { key: 'calls', label: 'Calls', num: true, format: count },
      { key: 'failed_attempts', label: 'Failed attempts', short: 'Failed', num: true, format: count, level: LEVELS.failed_attempts }
    ];
  }

  // ------------------------------------------------------- first screen

  var capture = data.capture;
  byId('capture-line').textContent = capture.name + (capture.first ? ' · ' + capture.first + ' to ' + capture.last : '');

  table(byId('gateways-table'), {
    id: 'gateways-data', name: 'gateways', columns: gatewayColumns('Gateway (MG)'),
    rows: data.gateways.rows, more: data.gateways.more, empty: 'No transaction was counted.',
    // The whole capture in one line above the gateways, kept there whatever the order.
    pinned: [Object.assign({}, data.total, { gateway: 'All ' + plural(data.total.gateways, 'gateway'), controllers: count(data.total.controllers) + (data.total.controllers === 1 ? ' controller' : ' controllers') })],
    chosen: function (r) { return narrowing.gateway === r.gateway; },
    click: function (r) { narrow({ gateway: narrowing.gateway === r.gateway ? null : r.gateway }); }
  });
  byId('thresholds').textContent = 'Worst first: by failures (errors and unanswered requests), then by p95. Colours: ' +
    THRESHOLDS.map(function (t) { return t[1] + ' ' + t[2]; }).join('; ') +
    '. Click a gateway to narrow the page to it. Each transaction counts for the gateway its calls name: the side asked to Add, Modify, Subtract, Move or Audit, or the side that sends Notify and ServiceChange. A failed call attempt is an Add to $ answered with an error or never answered.';

  // --------------------------------------------------------- time chart

  function niceStep(range, ticks) {
    var raw = range / Math.max(1, ticks), power = Math.pow(10, Math.floor(Math.log10(raw || 1)));
    var n = raw / power;
    return (n <= 1 ? 1 : n <= 2 ? 2 : n <= 5 ? 5 : 10) * power;
  }
  function axisTicks(high, ticks) {
    var step = niceStep(high, ticks), out = [];
    for (var v = 0; v <= high + step * 1e-9; v += step) out.push(v);
    return out;
  }

  function drawTimeChart() {
    var box = byId('time-chart');
    var rows = data.intervals.rows;
    if (!rows.length) {
      box.replaceChildren(el('p', { 'class': 'hint' }, 'No transaction was counted.'));
      return;
    }
    var step = data.intervals.width_s;
    var total = width(box), left = 64, right = 64, panel = 150, gap = 46, top = 10;
    var plot = total - left - right;
    var height = top + panel * 2 + gap * 2;
    var chart = svg('svg', { width: total, height: height, viewBox: '0 0 ' + total + ' ' + height, role: 'img',
                             'aria-label': 'Transactions and response times over time' });
    var x = function (s) { return left + (s - rows[0].start_s) / (step * rows.length) * plot; };
    var barWidth = Math.max(1, plot / rows.length);
    function yAxis(y0, high, label, unit) {
      var g = svg('g', { 'class': 'axis' });
      axisTicks(high, 4).forEach(function (v) {
        var y = y0 + panel - v / high * panel;
        g.appendChild(svg('line', { x1: left - 4, x2: left + plot, y1: y, y2: y, 'class': 'grid', stroke: '#eceef1' }));
        g.appendChild(svg('text', { x: left - 6, y: y + 4, 'text-anchor': 'end' }, unit === 'ms' ? +v.toPrecision(3) : count(v)));
      });
      g.appendChild(svg('line', { x1: left, x2: left, y1: y0, y2: y0 + panel }));
      g.appendChild(svg('text', { x: 12, y: y0 + panel / 2, transform: 'rotate(-90 12 ' + (y0 + panel / 2) + ')', 'text-anchor': 'middle' }, label));
      chart.appendChild(g);
    }
    function xAxis(y0) {
      var g = svg('g', { 'class': 'axis' });
      g.appendChild(svg('line', { x1: left, x2: left + plot, y1: y0 + panel, y2: y0 + panel }));
      var span = step * rows.length, tick = niceStep(span, Math.max(2, Math.floor(plot / 110)));
      for (var s = Math.ceil(rows[0].start_s / tick) * tick; s <= rows[0].start_s + span + 1e-9; s += tick) {
        g.appendChild(svg('line', { x1: x(s), x2: x(s), y1: y0 + panel, y2: y0 + panel + 4 }));
        g.appendChild(svg('text', { x: x(s), y: y0 + panel + 16, 'text-anchor': 'middle' }, seconds(s)));
      }
      g.appendChild(svg('text', { x: left + plot, y: y0 + panel + 32, 'text-anchor': 'end' },
                        'time from the first request (' + (capture.first || '') + '), intervals of ' + seconds(step) +
                        ': the rows of -z megaco,srt,interval=' + (+step.toFixed(3))));
      chart.appendChild(g);
    }
    // Counts: requests as bars, errors and unanswered as narrower bars in front.
    var most = Math.max(1, Math.max.apply(null, rows.map(function (r) { return r.requests; })));
    var high = axisTicks(most, 4).slice(-1)[0] || 1;
    if (high < most) high = most;
    yAxis(top, high, 'transactions per interval', 'count');
    xAxis(top);
    rows.forEach(function (r) {
      var bx = x(r.start_s);
      [['requests', '#9db4d3', 1], ['errors', '#b00020', 0.5], ['unanswered', '#e08a00', 0.5]].forEach(function (bar, i) {
        if (!r[bar[0]]) return;
        var h = r[bar[0]] / high * panel, w = Math.max(1, barWidth * bar[2] - 1);
        chart.appendChild(svg('rect', { x: bx + (i === 2 ? barWidth / 2 : 0), y: top + panel - h, width: i ? w / 1 : Math.max(1, barWidth - 1), height: h, fill: bar[1] }));
      });
    });
    // Response times: p50, p90, p95 and max as lines.
    var y1 = top + panel + gap;
    if (!rows.some(function (r) { return r.max_ms !== null; })) {
      chart.appendChild(svg('text', { x: left + 8, y: y1 + panel / 4 }, 'No request was answered: no response time to draw.'));
    }
    var slowest = Math.max(0.001, Math.max.apply(null, rows.map(function (r) { return r.max_ms || 0; })));
    var highMs = axisTicks(slowest, 4).slice(-1)[0] || slowest;
    if (highMs < slowest) highMs = slowest;
    yAxis(y1, highMs, 'response time (ms)', 'ms');
    xAxis(y1);
    // A line through the intervals with replies, broken where there are none.
    [['max_ms', '#b00020'], ['p95_ms', '#e08a00'], ['p90_ms', '#7a4fa0'], ['p50_ms', '#246']].forEach(function (line) {
      var run = [];
      function flush() {
        if (run.length > 1) chart.appendChild(svg('polyline', { points: run.join(' '), fill: 'none', stroke: line[1], 'stroke-width': 1.5 }));
        if (run.length === 1) {
          var p = run[0].split(',');
          chart.appendChild(svg('circle', { cx: p[0], cy: p[1], r: 2.5, fill: line[1] }));
        }
        run = [];
      }
      rows.forEach(function (r) {
        if (r[line[0]] === null) { flush(); return; }
        run.push((x(r.start_s) + barWidth / 2).toFixed(1) + ',' + (y1 + panel - r[line[0]] / highMs * panel).toFixed(1));
      });
      flush();
    });
    // An interval a click, a stretch a drag: both narrow to that time.
    var brush = svg('rect', { 'class': 'brush', y: top, height: y1 + panel - top, width: 0, visibility: 'hidden' });
    chart.appendChild(brush);
    var dragFrom = null;
    rows.forEach(function (r, i) {
      var hit = svg('rect', { 'class': 'interval', x: x(r.start_s), y: top, width: barWidth, height: y1 + panel - top, 'data-index': i });
      hit.appendChild(svg('title', {}, seconds(r.start_s) + ' to ' + seconds(r.start_s + step) + ': ' + plural(r.requests, 'request') + ', ' +
                          plural(r.replies, 'reply', 'replies') + ', ' + plural(r.errors, 'error') + ', ' + r.unanswered + ' unanswered; p50 ' +
                          ms(r.p50_ms) + ', p90 ' + ms(r.p90_ms) + ', p95 ' + ms(r.p95_ms) + ', max ' + ms(r.max_ms)));
      hit.addEventListener('mousedown', function (event) { dragFrom = i; event.preventDefault(); });
      hit.addEventListener('mouseenter', function () {
        if (dragFrom === null) return;
        var a = Math.min(dragFrom, i), b = Math.max(dragFrom, i);
        brush.setAttribute('x', x(rows[a].start_s));
        brush.setAttribute('width', barWidth * (b - a + 1));
        brush.setAttribute('visibility', 'visible');
      });
      hit.addEventListener('mouseup', function () {
        var a = Math.min(dragFrom === null ? i : dragFrom, i), b = Math.max(dragFrom === null ? i : dragFrom, i);
        dragFrom = null;
        brush.setAttribute('visibility', 'hidden');
        var chosen = [rows[a].start_s, rows[b].start_s + step];
        var same = narrowing.interval && narrowing.interval[0] === chosen[0] && narrowing.interval[1] === chosen[1];
        narrow({ interval: same ? null : chosen });
      });
      chart.appendChild(hit);
    });
    var legend = el('p', { 'class': 'chart-legend' });
    [['#9db4d3', 'requests'], ['#b00020', 'errors (by the request\'s time)'], ['#e08a00', 'unanswered'],
     ['#246', 'p50'], ['#7a4fa0', 'p90'], ['#e08a00', 'p95'], ['#b00020', 'max response time']].forEach(function (item) {
      var span = el('span');
      var swatch = el('i');
      swatch.style.background = item[0];
      span.appendChild(swatch);
      span.appendChild(document.createTextNode(item[1]));
      legend.appendChild(span);
    });
    box.replaceChildren(chart, legend, el('p', { 'class': 'hint' }, 'Click an interval, or drag across several, to narrow the ladder, the calls and the unanswered requests to that time.'));
  }
  drawTimeChart();
  listeners.push(function () {
    byId('time-chart').querySelectorAll('.interval').forEach(function (hit) {
      var r = data.intervals.rows[Number(hit.getAttribute('data-index'))];
      hit.classList.toggle('chosen', !!narrowing.interval && r.start_s >= narrowing.interval[0] && r.start_s < narrowing.interval[1]);
    });
  });

  // ------------------------------------------------------- other tables

  function byGateway(r) { return !narrowing.gateway || r.gateway === narrowing.gateway; }
  table(byId('unanswered-table'), {
    id: 'unanswered-data', name: 'unanswered requests', rows: data.unanswered.rows, more: data.unanswered.more,
    empty: 'Every request was answered.',
    columns: [
      { key: 'frame', label: 'Frame', num: true },
      { key: 'time', label: 'Time' },
      { key: 'requester', label: 'Requester', endpoint: true },
      { key: 'responder', label: 'Responder', endpoint: true },
      { key: 'transport', label: 'Transport' },
      { key: 'id', label: 'Transaction', num: true },
      { key: 'command', label: 'Command' }
    ],
    narrow: function (r) { return byGateway(r) && inInterval(r.start_s) && !narrowing.code && !narrowing.call; }
  });
  // An attempt's error, or how it ended when no reply came.
  function attemptEnd(r) { return r.codes.length ? r.codes.join(' ') : r.ended; }
  table(byId('failed-table'), {
    id: 'failed-data', name: 'failed attempts', rows: data.failed.rows, more: data.failed.more,
    empty: 'No Add to $ was answered with an error or left unanswered.',
    columns: [
      { key: 'codes', label: 'Error', value: attemptEnd },
      { key: 'meaning', label: 'Meaning', wide: true },
      { key: 'gateway', label: 'Gateway', endpoint: true },
      { key: 'first_frame', label: 'Frame', num: true },
      { key: 'start', label: 'Time' },
      { key: 'commands', label: 'Command' },
      { key: 'terminations', label: 'Terminations', value: function (r) { return r.terminations.join(' '); }, wide: true }
    ],
    narrow: function (r) {
      return byGateway(r) && inInterval(r.start_s) && !narrowing.call &&
        (!narrowing.code || r.codes.indexOf(narrowing.code) >= 0);
    }
  });
  table(byId('calls-table'), {
    id: 'calls-data', name: 'calls', rows: data.calls.rows, more: data.calls.more, empty: 'No context was created.',
    columns: [
      { key: 'codes', label: 'Errors', short: 'Err.', value: function (r) { return r.codes.join(' '); } },
      { key: 'gateway', label: 'Gateway', endpoint: true },
      { key: 'context', label: 'Context' },
      { key: 'first_frame', label: 'First frame', short: 'First', num: true },
      { key: 'start', label: 'Start' },
      { key: 'duration_ms', label: 'Duration', unit: 'ms', num: true, format: msValue },
      { key: 'transactions', label: 'Transactions', short: 'Trans.', num: true, format: count },
      { key: 'commands', label: 'Commands', wide: true },
      { key: 'terminations', label: 'Terminations', value: function (r) { return r.terminations.join(' '); }, wide: true },
      { key: 'ended', label: 'How it ended', short: 'Ended' }
    ],
    chosen: function (r) { return narrowing.call && narrowing.call.gateway === r.gateway && narrowing.call.context === r.context; },
    click: function (r) {
      var same = narrowing.call && narrowing.call.gateway === r.gateway && narrowing.call.context === r.context;
      narrow({ call: same ? null : { gateway: r.gateway, context: r.context } });
    },
    narrow: function (r) {
      return byGateway(r) && overlapsInterval(r.start_s, r.end_s) &&
        (!narrowing.code || r.codes.indexOf(narrowing.code) >= 0);
    }
  });
  var gatewayCodes = {};
  data.gateways.rows.forEach(function (g) { gatewayCodes[g.gateway] = g.codes.map(function (c) { return c[0]; }); });
  table(byId('errors-table'), {
    id: 'errors-data', name: 'errors', rows: data.errors.rows, more: data.errors.more, empty: 'No reply held an error.',
    columns: [
      { key: 'code', label: 'Code', num: true, value: function (r) { return Number(r.code); }, format: function (v, r) { return r.code; } },
      { key: 'meaning', label: 'Meaning', wide: true },
      { key: 'count', label: 'Transactions', short: 'Trans.', num: true, format: count },
      { key: 'first_frame', label: 'First frame', short: 'First', num: true },
      { key: 'first_time', label: 'First time' }
    ],
    chosen: function (r) { return narrowing.code === r.code; },
    click: function (r) { narrow({ code: narrowing.code === r.code ? null : r.code }); },
    narrow: function (r) { return !narrowing.gateway || (gatewayCodes[narrowing.gateway] || []).indexOf(r.code) >= 0; }
  });
  // The response times of the gateway narrowed to, or of the whole capture.
  function srtRows() {
    return narrowing.gateway ? (data.srt_by_gateway[narrowing.gateway] || []) : data.srt;
  }
  function srtScope() {
    if (!narrowing.gateway) return 'The whole capture\'s.';
    return data.srt_by_gateway[narrowing.gateway] ? 'Gateway ' + narrowing.gateway + ' only, over all its time.'
      : 'The response times of gateway ' + narrowing.gateway + ' are not in the page: it shows those of the first ' +
        count(Object.keys(data.srt_by_gateway).length) + ' gateways.';
  }
  table(byId('srt-table'), {
    id: 'srt-data', name: 'commands', rows: data.srt, source: srtRows, note: srtScope, empty: 'No request was counted.',
    columns: [
      { key: 'command', label: 'Command' },
      { key: 'requests', label: 'Requests', short: 'Req.', num: true, format: count },
      { key: 'replies', label: 'Replies', short: 'Repl.', num: true, format: count },
      { key: 'errors', label: 'Errors', short: 'Err.', num: true, format: count },
      { key: 'unanswered', label: 'Unanswered', short: 'Unans.', num: true, format: count },
      { key: 'request_retransmissions', label: 'Req. retrans.', short: 'Req. rtx', num: true, format: count },
      { key: 'reply_retransmissions', label: 'Rep. retrans.', short: 'Rep. rtx', num: true, format: count },
      { key: 'pendings', label: 'Pendings', short: 'Pend.', num: true, format: count },
      { key: 'min_ms', label: 'Min', unit: 'ms', num: true, format: msValue },
      { key: 'mean_ms', label: 'Mean', unit: 'ms', num: true, format: msValue },
      { key: 'p50_ms', label: 'p50', unit: 'ms', num: true, format: msValue },
      { key: 'p90_ms', label: 'p90', unit: 'ms', num: true, format: msValue },
      { key: 'p99_ms', label: 'p99', unit: 'ms', num: true, format: msValue },
      { key: 'max_ms', label: 'Max', unit: 'ms', num: true, format: msValue }
    ]
  });
  table(byId('peers-table'), {
    id: 'peers-data', name: 'peers', rows: data.peers.rows, more: data.peers.more, empty: 'No transaction was counted.',
    columns: [
      { key: 'requester', label: 'Requester', endpoint: true },
      { key: 'responder', label: 'Responder', endpoint: true },
      { key: 'transport', label: 'Transport' },
      { key: 'requests', label: 'Requests', short: 'Req.', num: true, format: count },
      { key: 'replies', label: 'Replies', short: 'Repl.', num: true, format: count },
      { key: 'errors', label: 'Errors', short: 'Err.', num: true, format: count },
      { key: 'unanswered', label: 'Unanswered', short: 'Unans.', num: true, format: count },
      { key: 'request_retransmissions', label: 'Req. retrans.', short: 'Req. rtx', num: true, format: count },
      { key: 'reply_retransmissions', label: 'Rep. retrans.', short: 'Rep. rtx', num: true, format: count },
      { key: 'pendings', label: 'Pendings', short: 'Pend.', num: true, format: count },
      { key: 'p50_ms', label: 'p50', unit: 'ms', num: true, format: msValue },
      { key: 'p95_ms', label: 'p95', unit: 'ms', num: true, format: msValue },
      { key: 'max_ms', label: 'Max', unit: 'ms', num: true, format: msValue }
    ],
    narrow: function (r) { return !narrowing.gateway || r.requester === narrowing.gateway || r.responder === narrowing.gateway; }
  });

  // --------------------------------------------------------- histograms
  // One scale per command (log of the time), the percentiles marked.

  function drawHistograms() {
    var box = byId('histograms');
    box.replaceChildren();
    srtRows().forEach(function (row) {
      var bins = row.histogram;
      if (!bins.length) return;
      var figure = el('figure');
      figure.appendChild(el('figcaption', {}, row.command + ' (' + plural(row.replies, 'reply', 'replies') + ')'));
      box.appendChild(figure);
      // As many side by side as fit at 480 px or more each.
      var columns = Math.max(1, Math.floor((width(box) + 24) / 504));
      var total = Math.floor((width(box) - 24 * (columns - 1)) / columns), left = 56, right = 24, top = 40, plotH = 130;
      figure.style.flex = '0 0 ' + total + 'px';
      var plot = total - left - right;
      var chart = svg('svg', { 'class': 'histogram', width: total, height: top + plotH + 44,
                               viewBox: '0 0 ' + total + ' ' + (top + plotH + 44), role: 'img',
                               'aria-label': row.command + ' response times' });
      // The axis a little beyond the bins, wider still when they are one.
      var pad = bins.length === 1 ? 2 : 1.25;
      var low = bins[0][0] / pad, high = bins[bins.length - 1][1] * pad;
      var logLow = Math.log(Math.max(low, 1e-6)), logHigh = Math.log(Math.max(high, low * 1.0001));
      var x = function (v) { return left + (Math.log(Math.max(v, 1e-6)) - logLow) / (logHigh - logLow) * plot; };
      var most = Math.max.apply(null, bins.map(function (b) { return b[2]; }));
      var yHigh = axisTicks(most, 3).slice(-1)[0] || most;
      if (yHigh < most) yHigh = most;
      var axis = svg('g', { 'class': 'axis' });
      axisTicks(yHigh, 3).forEach(function (v) {
        var y = top + plotH - v / yHigh * plotH;
        axis.appendChild(svg('line', { x1: left - 4, x2: left + plot, y1: y, y2: y, stroke: '#eceef1' }));
        axis.appendChild(svg('text', { x: left - 6, y: y + 4, 'text-anchor': 'end' }, count(v)));
      });
      axis.appendChild(svg('line', { x1: left, x2: left, y1: top, y2: top + plotH }));
      axis.appendChild(svg('line', { x1: left, x2: left + plot, y1: top + plotH, y2: top + plotH }));
      // Ticks at 1, 2 and 5 of each power of ten in range, thinned to fit.
      var ticks = [];
      for (var p = Math.floor(Math.log10(low)); p <= Math.ceil(Math.log10(high)); ++p)
        [1, 2, 5].forEach(function (m) { var v = m * Math.pow(10, p); if (v >= low && v <= high) ticks.push(v); });
      if (ticks.length < 2) ticks = [low, high];
      var lastX = -100;
      ticks.forEach(function (v) {
        if (x(v) - lastX < 44) return;
        lastX = x(v);
        axis.appendChild(svg('line', { x1: x(v), x2: x(v), y1: top + plotH, y2: top + plotH + 4 }));
        axis.appendChild(svg('text', { x: x(v), y: top + plotH + 16, 'text-anchor': 'middle' }, +v.toPrecision(3)));
      });
      axis.appendChild(svg('text', { x: left + plot, y: top + plotH + 34, 'text-anchor': 'end' }, 'response time (ms, log scale)'));
      axis.appendChild(svg('text', { x: 12, y: top + plotH / 2, transform: 'rotate(-90 12 ' + (top + plotH / 2) + ')', 'text-anchor': 'middle' }, 'replies'));
      chart.appendChild(axis);
      bins.forEach(function (bin) {
        var x0 = x(bin[0]), x1 = x(bin[1]);
        var h = bin[2] / yHigh * plotH;
        var bar = svg('rect', { 'class': 'bar', x: x0, y: top + plotH - h, width: Math.max(1, x1 - x0 - 1), height: Math.max(bin[2] ? 1 : 0, h) });
        bar.appendChild(svg('title', {}, bin[0].toFixed(3) + ' to ' + bin[1].toFixed(3) + ' ms: ' + plural(bin[2], 'reply', 'replies')));
        chart.appendChild(bar);
      });
      [['p50', row.p50_ms], ['p95', row.p95_ms], ['p99', row.p99_ms]].forEach(function (mark, i) {
        if (mark[1] === null) return;
        var px = x(mark[1]), y = 10 + i * 11;
        chart.appendChild(svg('line', { 'class': 'percentile', x1: px, x2: px, y1: y + 2, y2: top + plotH }));
        var right = px > left + plot * 0.6;
        var label = svg('text', { 'class': 'percentile', x: right ? px - 3 : px + 3, y: y, 'text-anchor': right ? 'end' : 'start' },
                        mark[0] + ' ' + ms(mark[1]));
        label.appendChild(svg('title', {}, mark[0] + ': ' + ms(mark[1])));
        chart.appendChild(label);
      });
      figure.appendChild(chart);
    });
  }
  drawHistograms();
  var histogramsOf = null;
  listeners.push(function () {
    if (histogramsOf !== narrowing.gateway) drawHistograms();
    histogramsOf = narrowing.gateway;
  });

  // ------------------------------------------------------------- ladder

  var ladder = data.ladder;
  var lanes = ladder.lanes, rows = ladder.rows;
  var head = byId('ladder-head'), body = byId('ladder');
  var LEFT = 150, STEP = 22, TOP = 14;
  var groups = [];
  var gatewayLane = lanes.map(function (lane) { return lane.gateway; });
  // The transactions of each error code and each call, for the click-through.
  function transactionsWhere(test) {
    var found = {};
    rows.forEach(function (row) { if (test(row)) found[row.transaction] = true; });
    return found;
  }
  function laneEndpoint(i) { return lanes[i] ? lanes[i].endpoint : ''; }
  function rowGateway(row) {
    return gatewayLane[row.to] ? laneEndpoint(row.to) : gatewayLane[row.from] ? laneEndpoint(row.from) : laneEndpoint(row.to);
  }
  var spacing = 200;
  function drawLadder() {
    var room = width(byId('ladder-box')) - LEFT - 150;
    spacing = lanes.length > 1 ? Math.max(170, room / (lanes.length - 1)) : 200;
    var total = LEFT + Math.max(0, lanes.length - 1) * spacing + 160;
    head.setAttribute('width', total);
    head.setAttribute('height', 52);
    head.setAttribute('viewBox', '0 0 ' + total + ' 52');
    body.setAttribute('width', total);
    head.replaceChildren();
    body.replaceChildren();
    head.appendChild(svg('text', { x: 8, y: 42 }, 'Time (s)'));
    lanes.forEach(function (lane, i) {
      var x = LEFT + i * spacing;
      // Each line cut to the lane's share of the width, whole on hover.
      var chars = Math.max(8, Math.floor((i === 0 ? Math.min(spacing, 2 * LEFT - 16) : spacing) / 6.8));
      function label(y, text, cls) {
        var shown = text.length > chars ? text.slice(0, chars - 1) + '…' : text;
        var node = svg('text', { x: x, y: y, 'text-anchor': 'middle', 'class': cls || '' }, shown);
        node.appendChild(svg('title', {}, text));
        head.appendChild(node);
      }
      label(14, lane.endpoint);
      // The identifier only where it says more than the address.
      var bare = function (t) { return t.replace(/[\[\]]/g, ''); };
      if (lane.mid && bare(lane.endpoint).indexOf(bare(lane.mid)) !== 0) label(28, lane.mid, 'role');
      label(42, lane.gateway ? 'gateway' : 'controller', 'role');
      body.appendChild(svg('line', { 'class': 'lane', x1: x, y1: 0, x2: x, y2: '100%' }));
    });
    groups = rows.map(function (row, index) {
      var x1 = LEFT + row.from * spacing, x2 = LEFT + row.to * spacing;
      var direction = x2 >= x1 ? 1 : -1;
      var classes = ['row'];
      if (row.codes.length) classes.push('error');
      if (row.retransmission) classes.push('retransmission');
      if (row.unanswered) classes.push('unanswered');
      var g = svg('g', { 'class': classes.join(' '), 'data-message': row.message, 'data-index': index, 'data-label': row.label });
      g.appendChild(svg('text', { x: 8, y: 4 }, row.t));
      if (x1 === x2) {
        g.appendChild(svg('text', { x: x1 + 6, y: 4 }, '<> ' + row.label));
      } else {
        g.appendChild(svg('line', { x1: x1, y1: 0, x2: x2 - direction * 6, y2: 0 }));
        g.appendChild(svg('polygon', { points: x2 + ',0 ' + (x2 - direction * 7) + ',-4 ' + (x2 - direction * 7) + ',4' }));
        var roomChars = Math.max(8, Math.floor(Math.abs(x2 - x1) / 7));
        var shown = row.label.length > roomChars ? row.label.slice(0, roomChars - 1) + '…' : row.label;
        g.appendChild(svg('text', { x: (x1 + x2) / 2, y: -4, 'text-anchor': 'middle' }, shown));
      }
      var title = svg('title', {}, 'Frame ' + row.frame + ': ' + row.label);
      g.appendChild(title);
      g.appendChild(svg('rect', { 'class': 'hit', x: Math.min(x1, x2), y: -11, width: Math.max(Math.abs(x2 - x1), 12), height: STEP - 2 }));
      g.addEventListener('click', function () { show(g); });
      body.appendChild(g);
      return g;
    });
    layout();
  }
  function show(g) {
    groups.forEach(function (other) { other.classList.remove('open'); });
    g.classList.add('open');
    var row = rows[Number(g.getAttribute('data-index'))];
    var message = data.messages[row.message] || { frame: row.frame, text: '', detail: '' };
    byId('message-title').textContent = 'Frame ' + row.frame + ': ' + row.label;
    byId('message-text').textContent = message.text;
    byId('message-detail').textContent = message.detail;
    var note = byId('message-note');
    note.hidden = !(message.cut || message.dropped);
    note.textContent = message.dropped
      ? 'This message\'s text is not in the page: its messages reached the page\'s bound of ' + count(data.bounds.message_bytes) + ' bytes.'
      : message.cut ? 'Cut at the page\'s bound of ' + count(data.bounds.text_bytes) + ' bytes of text and ' + count(data.bounds.detail_bytes) + ' of detail a message.' : '';
  }
  var narrowBox = byId('narrow');
  function layout() {
    var words = narrowBox.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
    var codeTransactions = narrowing.code ? transactionsWhere(function (r) { return r.codes.indexOf(narrowing.code) >= 0; }) : null;
    var callTransactions = narrowing.call ? transactionsWhere(function (r) {
      return r.context === narrowing.call.context && rowGateway(r) === narrowing.call.gateway;
    }) : null;
    var y = TOP + 8, shown = 0;
    rows.forEach(function (row, i) {
      var keys = row.keys.toLowerCase().split(' ');
      var pass = words.every(function (w) { return keys.indexOf(w) >= 0; }) &&
        (!narrowing.gateway || laneEndpoint(row.from) === narrowing.gateway || laneEndpoint(row.to) === narrowing.gateway) &&
        inInterval(row.s) &&
        (!codeTransactions || codeTransactions[row.transaction]) &&
        (!callTransactions || callTransactions[row.transaction]);
      var g = groups[i];
      g.style.display = pass ? '' : 'none';
      if (pass) { g.setAttribute('transform', 'translate(0,' + y + ')'); y += STEP; shown++; }
    });
    body.setAttribute('height', String(y + STEP));
    body.setAttribute('viewBox', '0 0 ' + body.getAttribute('width') + ' ' + (y + STEP));
    byId('shown').textContent = String(shown);
  }
  byId('total-rows').textContent = String(rows.length);
  narrowBox.addEventListener('input', layout);
  listeners.push(layout);
  if (ladder.messages_left_out) {
    var note = byId('ladder-note');
    note.hidden = false;
    note.textContent = 'The ladder shows the first ' + count(ladder.messages_seen - ladder.messages_left_out) + ' of ' +
      count(ladder.messages_seen) + ' messages (--report-limit ' + count(ladder.limit) + ', and at most ' + count(ladder.row_limit) +
      ' arrows); the tables count them all.';
  }
  drawLadder();

  // ------------------------------------------------------------ summary

  // In the words of the tables: a transaction is a request's first copy
  // with what answers it; the ladder draws each copy as it travelled.
  var kinds = capture.kinds, total = data.total;
  var filtered = data.basis ? ' passing the display filter' : '';
  [['Capture', capture.name],
   ['Time span', capture.first ? capture.first + ' to ' + capture.last + ' (' + seconds(capture.span_s) + ')' : '-'],
   ['Frames with messages', count(capture.frames)],
   ['Transactions', count(total.requests) + ': ' + [plural(total.replies, 'reply', 'replies'), plural(total.errors, 'with an error', 'with an error'),
                     count(total.unanswered) + ' unanswered', plural(total.pendings, 'pending'),
                     plural(total.retransmissions, 'request retransmission'), plural(total.reply_retransmissions, 'reply retransmission')].join(', ')],
   ['On the ladder', plural(capture.messages, 'message') + ' of ' + plural(capture.shown_frames, 'frame') + filtered + ': ' +
                     [plural(kinds.requests, 'request copy', 'request copies'), plural(kinds.replies, 'reply copy', 'reply copies'),
                      plural(kinds.pendings, 'pending'), plural(kinds.response_acks, 'response-ack'),
                      plural(kinds.segment_replies, 'segment reply', 'segment replies')].join(', ')],
   ['Endpoints', plural(data.total.gateways, 'gateway') + ', ' + plural(data.total.controllers, 'controller') +
                 '; ' + plural(lanes.length, 'lane') + ' on the ladder']
  ].forEach(function (pair) {
    var tr = el('tr');
    tr.appendChild(el('td', {}, pair[0]));
    tr.appendChild(el('td', {}, pair[1]));
    byId('summary-table').tBodies[0].appendChild(tr);
  });

  // Under -Y: one sentence says what every count is over, at the top and
  // over each table.
  if (data.basis) {
    var basis = 'Basis: ' + data.basis;
    byId('basis').textContent = basis;
    byId('basis').hidden = false;
    document.querySelectorAll('section > h2').forEach(function (heading) {
      heading.parentNode.insertBefore(el('p', { 'class': 'basis' }, basis), heading.nextSibling);
    });
  }

  // Charts follow the page's width.
  var resized = null;
  window.addEventListener('resize', function () {
    clearTimeout(resized);
    resized = setTimeout(function () { drawTimeChart(); drawHistograms(); drawLadder(); narrow({}); }, 150);
  });
})();
