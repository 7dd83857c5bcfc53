(function(){
  var data = JSON.parse(document.getElementById('messages').textContent);
  var rows = Array.prototype.slice.call(document.querySelectorAll('#ladder .row'));
  var svg = document.getElementById('ladder');
  var top = Number(svg.getAttribute('data-top')), step = Number(svg.getAttribute('data-step'));
  function show(row){
    rows.forEach(function(r){ r.classList.remove('open'); });
    row.classList.add('open');
    var m = data[Number(row.getAttribute('data-message'))];
    document.getElementById('message-title').textContent = 'Frame ' + m.frame + ': ' + row.getAttribute('data-label');
    document.getElementById('message-text').textContent = m.text;
    document.getElementById('message-detail').textContent = m.detail;
  }
  rows.forEach(function(row){ row.addEventListener('click', function(){ show(row); }); });
  var box = document.getElementById('narrow');
  box.addEventListener('input', function(){
    var words = box.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
    var y = top, shown = 0;
    rows.forEach(function(row){
      var keys = (row.getAttribute('data-keys') || '').toLowerCase().split(' ');
      var pass = words.every(function(w){ return keys.indexOf(w) >= 0; });
      row.style.display = pass ? '' : 'none';
      if (pass) { row.setAttribute('transform', 'translate(0,' + y + ')'); y += step; shown++; }
    });
    svg.setAttribute('height', String(y + step));
    document.getElementById('shown').textContent = String(shown);
  });
})();
