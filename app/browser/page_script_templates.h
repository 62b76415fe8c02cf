#pragma once

// The templates of the page scripts (page_scripts.h fills them). Each is one
// immediately invoked function expression. Placeholders stand alone as
// values ("var x=__X__;"), so a negative number never joins an operator
// before it; "/*CURSOR*/" follows the opening "(function(){" of the
// pointer scripts and becomes the cursor functions. Placeholders: numbers
// __X__ __Y__ __DX__ __DY__, digits __BTN__ __CLICKS__, the ref __REF__
// (inside quotes, so refs beyond 2^53 stay exact), the points __PTS__, the
// texts __TXT__ __SPEC__ (JSON string literals) and the code __CODE__.

#include <string_view>

namespace tavolen::app::browser::page_scripts::templates {

inline constexpr std::string_view kCursorMarker = "/*CURSOR*/";

// Where a reading script ends: its `take()` at once when the document is
// parsed, else a promise of it once the document is whole (the caller awaits
// promises). "/*PARSED*/" marks the place.
inline constexpr std::string_view kParsedMarker = "/*PARSED*/";
inline constexpr std::string_view kTakeWhenParsed =
    "if(document.readyState!=='loading')return take();"
    "return new Promise(function(done){document.addEventListener('DOMContentLoaded',"
    "function(){done(take());},{once:true});});";

// __pc moves the agent's cursor dot (created on first use, left in the page
// afterwards); __pr plays a click ripple that removes itself.
inline constexpr std::string_view kCursorFunctions = R"JS(
function __pc(x,y){
  var d=document.getElementById('__tavolen_cursor');
  if(!d){
    d=document.createElement('div');
    d.id='__tavolen_cursor';
    d.style.cssText='position:fixed;left:0;top:0;width:14px;height:14px;margin:-7px 0 0 -7px;'+
      'border-radius:50%;z-index:2147483647;pointer-events:none;opacity:0.5;'+
      'background:radial-gradient(circle at 34% 30%,#fff,#c8c8c8 55%,#909090 100%);'+
      'box-shadow:0 1px 3px rgba(0,0,0,0.22)';
    (document.body||document.documentElement).appendChild(d);
  }
  d.style.transform='translate('+x+'px,'+y+'px)';
}
function __pr(x,y){
  try{
    var r=document.createElement('div');
    r.style.cssText='position:fixed;left:0;top:0;width:20px;height:20px;margin:-10px 0 0 -10px;'+
      'border-radius:50%;border:2px solid rgba(255,255,255,0.9);'+
      'box-shadow:0 0 7px rgba(128,128,128,0.45);pointer-events:none;z-index:2147483646';
    document.body.appendChild(r);
    var t='translate('+x+'px,'+y+'px) ';
    var a=r.animate([{transform:t+'scale(.25)',opacity:0.8},{transform:t+'scale(2.7)',opacity:0}],
      {duration:540,easing:'cubic-bezier(.2,.6,.3,1)',fill:'forwards'});
    a.onfinish=function(){try{r.remove();}catch(e){}};
  }catch(e){}
}
)JS";

// The code ends its own line, so a trailing line comment in it does not
// swallow the wrapper's closing brackets.
inline constexpr std::string_view kEval =
    "(function(){try{var __r=(function(){__CODE__\n})();return "
    "(typeof __r==='string')?__r.slice(0,40000):__r;}catch(e){return "
    "{error:String((e&&e.message)||e)};}})()";

// The reading scripts wait for a document still being parsed (one that has
// just replaced the last) to be whole before they read it.
inline constexpr std::string_view kRead = R"JS((function(){
  function take(){
    try{
      var b=document.body;
      return {text:String(b?(b.innerText||''):'').slice(0,20000)};
    }catch(e){
      return {text:'',error:String(e)};
    }
  }
  /*PARSED*/
})())JS";

inline constexpr std::string_view kReadHtml = R"JS((function(){
  function take(){
    try{
      var d=document.documentElement;
      return {html:d?String(d.outerHTML).slice(0,60000):''};
    }catch(e){
      return {html:'',error:String(e)};
    }
  }
  /*PARSED*/
})())JS";

// A name is the first of the candidates that is not empty once its white
// space is collapsed, so a button of blanks is named by its aria-label.
inline constexpr std::string_view kSnapshot = R"JS((function(){
  function take(){
    try{
      var sel='a,button,input,textarea,select,[role="button"],[role="link"],[role="textbox"],'+
        '[role="combobox"],[contenteditable=""],[contenteditable="true"],[onclick]';
      var all=document.querySelectorAll(sel);
      var out=[];
      for(var i=0;i<all.length&&out.length<200;i++){
        var el=all[i];
        var r=el.getBoundingClientRect();
        if(r.width===0||r.height===0)continue;
        var ref=out.length+1;
        el.setAttribute('data-tavolen-ref',String(ref));
        var cands=[el.innerText,el.value,el.getAttribute('aria-label'),
          el.getAttribute('placeholder'),el.getAttribute('title')];
        var name='';
        for(var j=0;j<cands.length;j++){
          if(typeof cands[j]!=='string')continue;
          var c=cands[j].replace(/\s+/g,' ').trim();
          if(c!==''){name=c.slice(0,80);break;}
        }
        out.push({ref:ref,tag:el.tagName.toLowerCase(),type:el.getAttribute('type')||'',name:name});
      }
      return {elements:out};
    }catch(e){
      return {elements:[],error:String(e)};
    }
  }
  /*PARSED*/
})())JS";

inline constexpr std::string_view kClick = R"JS((function(){/*CURSOR*/
  var x=__X__,y=__Y__,btn=__BTN__,clicks=__CLICKS__;
  try{__pc(x,y);}catch(e){}
  try{__pr(x,y);}catch(e){}
  var el=document.elementFromPoint(x,y);
  if(!el)return {ok:false,error:'no element at ('+x+','+y+')'};
  function mouse(type){
    el.dispatchEvent(new MouseEvent(type,{bubbles:true,cancelable:true,view:window,
      clientX:x,clientY:y,button:btn,buttons:btn===2?2:1}));
  }
  function pointer(type){
    try{
      el.dispatchEvent(new PointerEvent(type,{bubbles:true,cancelable:true,clientX:x,clientY:y,
        pointerId:1,isPrimary:true,button:btn,buttons:1}));
    }catch(e){}
  }
  pointer('pointerover');
  mouse('mouseover');
  pointer('pointerdown');
  mouse('mousedown');
  try{el.focus();}catch(e){}
  pointer('pointerup');
  mouse('mouseup');
  for(var i=0;i<clicks;i++)mouse('click');
  if(clicks===2)mouse('dblclick');
  if(btn===2)mouse('contextmenu');
  var text=String(el.innerText||el.value||'').replace(/\s+/g,' ').trim().slice(0,80);
  return {ok:true,tag:el.tagName.toLowerCase(),text:text};
})())JS";

// Elements without click() (SVG links, for one) get a dispatched click.
inline constexpr std::string_view kClickRef = R"JS((function(){
  var ref='__REF__';
  var el=document.querySelector('[data-tavolen-ref="'+ref+'"]');
  if(!el)return {ok:false,error:'no element with ref '+ref};
  try{el.scrollIntoView({block:'center',inline:'center'});}catch(e){}
  if(typeof el.click==='function')el.click();
  else el.dispatchEvent(new MouseEvent('click',{bubbles:true,cancelable:true,view:window}));
  return {ok:true};
})())JS";

inline constexpr std::string_view kMove = R"JS((function(){/*CURSOR*/
  var x=__X__,y=__Y__;
  try{__pc(x,y);}catch(e){}
  var el=document.elementFromPoint(x,y);
  if(el){
    try{
      el.dispatchEvent(new PointerEvent('pointermove',{bubbles:true,cancelable:true,
        clientX:x,clientY:y,pointerId:1,isPrimary:true}));
    }catch(e){}
    var o={bubbles:true,cancelable:true,view:window,clientX:x,clientY:y};
    el.dispatchEvent(new MouseEvent('mousemove',o));
    el.dispatchEvent(new MouseEvent('mouseover',o));
  }
  return {ok:true,tag:el?el.tagName.toLowerCase():null};
})())JS";

inline constexpr std::string_view kScroll = R"JS((function(){
  var x=__X__,y=__Y__,dx=__DX__,dy=__DY__;
  var el=document.elementFromPoint(x,y);
  var target=null;
  for(var n=el;n&&n!==document.body&&n!==document.documentElement;n=n.parentElement){
    var s=getComputedStyle(n);
    var scrolls=s.overflowY==='auto'||s.overflowY==='scroll'||
      s.overflowX==='auto'||s.overflowX==='scroll';
    var overflows=n.scrollHeight>n.clientHeight||n.scrollWidth>n.clientWidth;
    if(scrolls&&overflows){target=n;break;}
  }
  if(target&&typeof target.scrollBy==='function')target.scrollBy(dx,dy);
  else window.scrollBy(dx,dy);
  return {ok:true};
})())JS";

// Pages that capture the pointer would refuse the synthetic pointer id, so
// capture is a no-op while the stroke runs.
inline constexpr std::string_view kDraw = R"JS((function(){/*CURSOR*/
  var pts=__PTS__,btn=__BTN__;
  if(!pts||pts.length<2)return {ok:false,error:'need at least 2 points'};
  var el=document.elementFromPoint(pts[0].x,pts[0].y);
  if(!el)return {ok:false,error:'no element at start'};
  var right=btn===2,b=right?2:0,held=right?2:1;
  var P=Element.prototype;
  var set=P.setPointerCapture,rel=P.releasePointerCapture,has=P.hasPointerCapture;
  P.setPointerCapture=function(){};
  P.releasePointerCapture=function(){};
  P.hasPointerCapture=function(){return false;};
  function step(p,ptype,mtype,pbutton,pressed){
    try{
      el.dispatchEvent(new PointerEvent(ptype,{bubbles:true,cancelable:true,clientX:p.x,clientY:p.y,
        pointerId:1,isPrimary:true,pointerType:'mouse',button:pbutton,buttons:pressed?held:0,
        pressure:pressed?0.5:0}));
    }catch(e){}
    el.dispatchEvent(new MouseEvent(mtype,{bubbles:true,cancelable:true,view:window,
      clientX:p.x,clientY:p.y,button:b,buttons:pressed?held:0}));
  }
  try{
    step(pts[0],'pointerdown','mousedown',b,true);
    try{__pc(pts[0].x,pts[0].y);}catch(e){}
    for(var i=1;i<pts.length;i++){
      var a=pts[i-1],c=pts[i];
      var n=Math.min(24,Math.max(1,Math.ceil(Math.hypot(c.x-a.x,c.y-a.y)/8)));
      for(var k=1;k<=n;k++){
        step({x:a.x+(c.x-a.x)*k/n,y:a.y+(c.y-a.y)*k/n},'pointermove','mousemove',-1,true);
      }
      try{__pc(c.x,c.y);}catch(e){}
    }
    var last=pts[pts.length-1];
    step(last,'pointerup','mouseup',b,false);
    if(right){
      el.dispatchEvent(new MouseEvent('contextmenu',{bubbles:true,cancelable:true,view:window,
        clientX:last.x,clientY:last.y,button:2,buttons:0}));
    }
  }finally{
    P.setPointerCapture=set;
    P.releasePointerCapture=rel;
    P.hasPointerCapture=has;
  }
  return {ok:true,points:pts.length};
})())JS";

// The prototype's setter, not the element's own value property, so that
// frameworks which wrap the latter see the change.
inline constexpr std::string_view kType = R"JS((function(){
  var txt=__TXT__;
  var el=document.activeElement;
  if(!el||el===document.body)return {ok:false,error:'no focused element \u2014 click an input first'};
  if(el.tagName==='INPUT'||el.tagName==='TEXTAREA'){
    var proto=el.tagName==='TEXTAREA'?HTMLTextAreaElement.prototype:HTMLInputElement.prototype;
    var d=Object.getOwnPropertyDescriptor(proto,'value');
    var v=String(el.value||'')+txt;
    try{d.set.call(el,v);}catch(e){el.value=v;}
    el.dispatchEvent(new Event('input',{bubbles:true}));
    el.dispatchEvent(new Event('change',{bubbles:true}));
    return {ok:true};
  }
  if(el.isContentEditable){
    var done=false;
    try{done=document.execCommand('insertText',false,txt);}catch(e){}
    if(!done)el.textContent=(el.textContent||'')+txt;
    return {ok:true};
  }
  return {ok:false,error:'focused element is not a text input'};
})())JS";

inline constexpr std::string_view kTypeRef = R"JS((function(){
  var ref='__REF__',txt=__TXT__;
  var el=document.querySelector('[data-tavolen-ref="'+ref+'"]');
  if(!el)return {ok:false,error:'no element with ref '+ref};
  el.focus();
  var proto=el.tagName==='TEXTAREA'?HTMLTextAreaElement.prototype:HTMLInputElement.prototype;
  var d=Object.getOwnPropertyDescriptor(proto,'value');
  try{d.set.call(el,txt);}catch(e){el.value=txt;}
  el.dispatchEvent(new Event('input',{bubbles:true}));
  el.dispatchEvent(new Event('change',{bubbles:true}));
  return {ok:true};
})())JS";

inline constexpr std::string_view kPaste = R"JS((function(){
  var x=__X__,y=__Y__,txt=__TXT__;
  var el=(x>0||y>0)?document.elementFromPoint(x,y):document.activeElement;
  for(var n=el;n;n=n.parentElement){
    var ce=n.getAttribute('contenteditable');
    if(ce===''||ce==='true'||n.getAttribute('role')==='textbox'){el=n;break;}
  }
  if(!el)return {ok:false,error:'no target element'};
  try{el.focus();}catch(e){}
  var tag=el.tagName.toLowerCase();
  if(tag==='input'||tag==='textarea'){
    var proto=tag==='textarea'?HTMLTextAreaElement.prototype:HTMLInputElement.prototype;
    var d=Object.getOwnPropertyDescriptor(proto,'value');
    try{d.set.call(el,txt);}catch(e){el.value=txt;}
    el.dispatchEvent(new Event('input',{bubbles:true}));
    el.dispatchEvent(new Event('change',{bubbles:true}));
    return {ok:true,tag:tag};
  }
  var ok=false;
  try{
    var range=document.createRange();
    range.selectNodeContents(el);
    var sel=window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    ok=document.execCommand('insertText',false,txt);
  }catch(e){}
  if(!ok){
    try{
      var init={bubbles:true,cancelable:true,composed:true,inputType:'insertText',data:txt};
      el.dispatchEvent(new InputEvent('beforeinput',init));
      el.dispatchEvent(new InputEvent('input',init));
      ok=true;
    }catch(e){}
  }
  return {ok:ok,tag:tag||null,editable:!!el.isContentEditable};
})())JS";

inline constexpr std::string_view kKey = R"JS((function(){
  var spec=__SPEC__;
  var parts=spec.split('+');
  var k=parts.pop();
  var m={ctrlKey:false,metaKey:false,altKey:false,shiftKey:false};
  parts.forEach(function(p){
    p=p.toLowerCase();
    if(p==='ctrl'||p==='control')m.ctrlKey=true;
    else if(p==='cmd'||p==='meta'||p==='command')m.metaKey=true;
    else if(p==='alt'||p==='option')m.altKey=true;
    else if(p==='shift')m.shiftKey=true;
  });
  var names={'enter':'Enter','return':'Enter','tab':'Tab','escape':'Escape','esc':'Escape',
    'backspace':'Backspace','delete':'Delete','del':'Delete','space':' ','up':'ArrowUp',
    'down':'ArrowDown','left':'ArrowLeft','right':'ArrowRight','home':'Home','end':'End',
    'pageup':'PageUp','pagedown':'PageDown'};
  var lower=k.toLowerCase();
  var key=Object.prototype.hasOwnProperty.call(names,lower)?names[lower]:k;
  var single=Array.from(key).length===1;
  var code=single?'Key'+key.toUpperCase():key;
  var el=document.activeElement||document.body;
  function fire(type){
    el.dispatchEvent(new KeyboardEvent(type,{key:key,code:code,bubbles:true,cancelable:true,
      ctrlKey:m.ctrlKey,metaKey:m.metaKey,altKey:m.altKey,shiftKey:m.shiftKey}));
  }
  fire('keydown');
  if(single)fire('keypress');
  fire('keyup');
  if(key==='Enter'&&el.form){
    try{
      if(typeof el.form.requestSubmit==='function')el.form.requestSubmit();
      else el.form.submit();
    }catch(e){}
  }
  if(key==='Backspace'&&(el.tagName==='INPUT'||el.tagName==='TEXTAREA')){
    el.value=String(el.value).slice(0,-1);
    el.dispatchEvent(new Event('input',{bubbles:true}));
  }
  return {ok:true,key:key};
})())JS";

}  // namespace tavolen::app::browser::page_scripts::templates
