// Articles written by hand for the sample data. Formatted ones use the
// markup of rtf_text.h: "# " heading lines, **bold**, _italic_ and "- "
// list items; paragraphs are separated by empty lines.

#include "tools/sample_data/sample_texts.h"

namespace sample_data {

// BuildArticles reads these entries field by field. The date is text in the day.month.year form
// that ParseDay takes, the number is a category id counted from 1 in the order of Categories(),
// and the flag at the end selects the path of the body: true sends it through MarkupToRtf, false
// through Crlf. A body with the flag off keeps stars and underscores as plain characters. One with
// the flag on must fit Windows-1250, or building the sample data ends with an exception, and a
// literal underscore in it would switch italics.
const std::vector<TArticleText>& HandWrittenArticles() {
  // Filled once, on the first call. The entries stand in date order for the reader's sake;
  // BuildArticles sorts them together with the generated articles and numbers them afterwards, so
  // a new entry may go anywhere, but it shifts the ids of the articles that sort after it.
  // Neighbouring string literals are joined with nothing between them: a line that breaks inside a
  // sentence needs its space before the closing quote, and a paragraph ends where "\n\n" is
  // written out. List items end in a single "\n".
  static const std::vector<TArticleText> a{
      {"18.11.2004", 2, "Miroslav Šedivý", "Velto – redakce",
       "Reprezentace zakončila rok jasnou výhrou",
       "Národní tým uzavřel kalendářní rok přesvědčivým vítězstvím 3:0. Trenér Karel Brůžek byl spokojen hlavně s "
       "hrou v obraně.",
       "Poslední reprezentační sraz roku vyšel podle představ. Výběr trenéra Karla Brůžka ovládl přátelské utkání "
       "od úvodních minut a o výsledku bylo rozhodnuto už v prvním poločase.\n\n"
       "Skóre otevřel ve 14. minutě záložník Ondřej Říha, který zužitkoval centr z pravé strany. Do přestávky "
       "přidal druhou branku Lukáš Beneš a po změně stran pečetil výsledek střídající Filip Matoušek.\n\n"
       "„Chtěli jsme zakončit rok vítězstvím a hlavně neinkasovat. Obojí se povedlo a kluci si zaslouží volno,“ "
       "řekl po utkání trenér Brůžek. Tým se znovu sejde v březnu před kvalifikačním dvojzápasem.",
       false},
      {"25.11.2004", 4, "Tomáš Hrubý", "tisková zpráva klubu",
       "Lipník získal ofenzivního záložníka z Rakouska",
       "FK Tatran Lipník posílí od zimní přípravy dvaadvacetiletý Markus Leitner, který dosud hrál za SV Grünbach.",
       "# Leitner podepsal smlouvu na tři a půl roku\n\n"
       "Vedení Lipníku se podařilo dotáhnout přestup, o kterém se mluvilo už od léta. **Markus Leitner** přichází "
       "ze SV Grünbach, kde v podzimní části odehrál čtrnáct utkání a vstřelil pět branek.\n\n"
       "„Hledali jsme hráče, který umí rozehrát útok a zároveň se nebojí zakončit. Markus splňuje obojí,“ uvedl "
       "sportovní ředitel klubu Josef Hájek. Výše přestupní částky nebyla zveřejněna.\n\n"
       "_Leitner se k týmu připojí 10. ledna, kdy Lipník zahajuje zimní přípravu._",
       true},
      {"2.12.2004", 5, "Lenka Vondrová", "Velto – redakce",
       "Dorostenci Hradešína ovládli halový turnaj",
       "Mladí fotbalisté Slovanu Hradešín vyhráli tradiční Mikulášský turnaj, ve finále porazili Kamenici 4:2.",
       "O víkendu se ve sportovní hale v Hradešíně sešlo dvanáct dorosteneckých týmů z celé republiky. Domácí "
       "hráči prošli turnajem bez porážky a ve finále si poradili s vytrvalou Kamenicí.\n\n"
       "Nejlepším střelcem turnaje se stal hradešínský útočník Adam Šťastný s devíti brankami, cenu pro "
       "nejlepšího brankáře si odvezl Matěj Kolář z Kamenice.\n\n"
       "Pořadatelé letos poprvé vybírali dobrovolné vstupné, jehož výtěžek poputuje na nákup vybavení pro "
       "přípravky.",
       false},
      {"10.12.2004", 6, "Petra Málková", "rozhovor pro Velto",
       "Brankář Pokorný: Podzim byl nejlepší v mé kariéře",
       "Jednička Slovanu Hradešín Michal Pokorný inkasoval na podzim jen devět branek. V rozhovoru mluví o "
       "přípravě, o nových rukavicích i o tom, proč nerad chytá penalty.",
       "# Michal Pokorný\n\n"
       "**Devět obdržených branek za patnáct zápasů. Čekal jste tak povedený podzim?**\n\n"
       "Upřímně ne. Po zranění v létě jsem byl rád, že vůbec chytám. Ale obrana přede mnou hrála výborně, takže "
       "je to zásluha celého týmu.\n\n"
       "**Co jste během léta změnil?**\n\n"
       "Hodně jsem pracoval na odrazu a na rozehrávce nohou. Trenér chce, abychom hráli od brány, takže musím "
       "být klidný i s míčem na noze.\n\n"
       "**Proč prý neradi chytáte penalty?**\n\n"
       "Protože na ně nejde se připravit. Můžete znát statistiky, ale rozhodne to, kdo má v tu chvíli pevnější "
       "nervy. _A to je většinou střelec._\n\n"
       "**Jak vypadal váš týden během podzimu?**\n\n"
       "V pondělí regenerace a bazén, v úterý a ve středu dvoufázové tréninky, ve čtvrtek taktika a rozbor "
       "soupeře, v pátek lehčí trénink a v sobotu zápas. Brankáři mají navíc každé ráno půlhodinu s trenérem "
       "gólmanů, kde se pilují zákroky na zemi a vybíhání do centrů.\n\n"
       "**Které zákroky trénujete nejraději?**\n\n"
       "Reflexy na krátkou vzdálenost. Trenér stojí na penaltě a střílí jeden míč za druhým, a já musím být "
       "pořád na nohou. Je to vyčerpávající, ale v zápase se to vyplácí, protože tělo reaguje samo.\n\n"
       "**Mluvilo se o nových rukavicích. Co je na nich jiného?**\n\n"
       "Mají tužší hřbet a jinou dlaň, která lépe drží i na mokrém míči. Zkoušel jsem je celé léto a "
       "rozhodl jsem se až po posledním přípravném zápase. _Na rukavice jsou brankáři hodně citliví._\n\n"
       "**Kdo je pro vás v lize nejtěžší soupeř?**\n\n"
       "Každý útočník je jiný. Někdo kope silou, jiný technikou a další čeká, až se brankář pohne první. "
       "Nejhorší jsou hráči, kteří se nedívají na míč, ale na vás. Ti vás dokážou přečíst.\n\n"
       "**Jak se vyrovnáváte s chybami?**\n\n"
       "Po zápase si je pustím na záznamu a rozeberu s trenérem. Pak je nechám být. Kdo se v brance "
       "trápí starou chybou, udělá hned další. Pomáhá mi i rodina, doma se o fotbale skoro nemluví.\n\n"
       "**Co vám dala reprezentační pozvánka?**\n\n"
       "Hlavně sebevědomí. Trénovat vedle brankářů, kteří chytají v zahraničí, je velká škola. Vidíte, jak "
       "pracují, jak se připravují na zápas, a odnesete si spoustu drobností, které se jinde nenaučíte.\n\n"
       "**Máte nějaký rituál před zápasem?**\n\n"
       "Žádné pověry. Jen si vždycky jako poslední oblékám rukavice, a to až v tunelu. Ostatní si z toho "
       "dělají legraci, ale já se tak lépe soustředím.\n\n"
       "**Na co se těšíte na jaře?**\n\n"
       "Na plné stadiony. A na zápas v Lipníku, tam se vždycky hraje nejlepší fotbal.",
       true},
      {"15.12.2004", 1, "Jan Kovář", "Velto – redakce",
       "Hořice otevřou zrekonstruovanou tribunu",
       "Stadion SK Kovostroj Hořice dostane do jarní části novou krytou tribunu pro 1 800 diváků.",
       "Práce na hlavní tribuně v Hořicích začaly hned po posledním podzimním zápase. Stavbaři strhli starou "
       "dřevěnou konstrukci a nahradí ji ocelovou tribunou se zastřešením a vyhřívanými kabinami.\n\n"
       "Město na rekonstrukci přispěje dvěma třetinami nákladů, zbytek uhradí klub ze svého rozpočtu a od "
       "partnerů. Kapacita stadionu tak po dokončení vzroste na 5 500 míst.\n\n"
       "Hotovo má být do konce února, první zápas pod novou střechou by Hořice měly odehrát ve 17. kole.",
       false},
      {"7.1.2005", 4, "Tomáš Hrubý", "Velto – redakce",
       "Zimní přestupy: kdo posílil a kdo odešel",
       "Přestupové okno je otevřené a kluby Gambrinus ligy nezahálejí. Přinášíme přehled nejzajímavějších změn.",
       "# Přehled zimních přestupů\n\n"
       "Nejaktivnější je zatím **FK Tatran Lipník**, který kromě Markuse Leitnera přivedl i zkušeného obránce "
       "Romana Zemana.\n\n"
       "- Markus Leitner: SV Grünbach – FK Tatran Lipník\n"
       "- Roman Zeman: SK Slavoj Bystřice – FK Tatran Lipník\n"
       "- Jakub Vlček: FC Union Polná – FC Slovan Hradešín\n"
       "- David Kopecký: FK Meteor Vlčnov – SK Jiskra Dubnice, hostování\n"
       "- Pavel Bureš: FK Baník Mostiště – Stade Armorique\n\n"
       "_Přestupní termín se uzavírá 28. února, další změny proto nejsou vyloučeny._",
       true},
      {"20.1.2005", 1, "Jan Kovář", "Velto – redakce",
       "Zimní příprava: kdo kam odjíždí na soustředění",
       "Většina prvoligových týmů zamíří za teplem do Turecka a na Kypr, Kamenice zůstává doma.",
       "Zimní přípravu letos kluby pojaly různě. Hradešín, Lipník a Dubnice odlétají na dvoutýdenní soustředění "
       "do Turecka, kde odehrají i přípravná utkání se soupeři ze Skandinávie a z Ukrajiny.\n\n"
       "Mostiště a Bystřice zvolily Kypr, Polná a Nové Dvory se připravují na Slovensku. TJ Sokol Kamenice "
       "zůstává doma: „Máme vyhřívanou umělou trávu a peníze raději dáme do mládeže,“ vysvětlil předseda klubu "
       "Stanislav Bartoš.\n\n"
       "Jarní část Gambrinus ligy začíná posledním únorovým víkendem.",
       false},
      {"3.2.2005", 5, "Lenka Vondrová", "Velto – redakce",
       "Fotbalistky Kamenice vedou po podzimu tabulku",
       "Ženský tým TJ Sokol Kamenice prošel podzimem bez porážky a má náskok pěti bodů.",
       "Kamenické fotbalistky potvrdily roli favoritek. V devíti podzimních zápasech osmkrát zvítězily a jen "
       "jednou remizovaly, když v Olšanech uhrály bod za stavu 1:1.\n\n"
       "Oporou týmu je kapitánka Jana Říhová, která nastřílela jedenáct branek. „Máme mladou partu, která spolu "
       "hraje od žákyň. To je naše největší síla,“ říká trenér Vladimír Holub.\n\n"
       "Jaro začne pro Kamenici derby s Hořicemi, které jsou v tabulce druhé.",
       false},
      {"14.2.2005", 3, "Miroslav Šedivý", "zahraniční agentury",
       "Švýcarská liga zvažuje rozšíření na osmnáct klubů",
       "Vedení Axpo Super League předložilo klubům návrh, podle něhož by soutěž od sezóny 2006/2007 hrálo "
       "osmnáct týmů.",
       "Rozšíření má podle svazu přinést více zápasů pro mladé hráče a větší zájem regionálních partnerů. Proti "
       "jsou zatím kluby z menších měst, které se obávají nižších příjmů z televizních práv.\n\n"
       "O návrhu budou kluby hlasovat na valné hromadě v červnu. K přijetí je potřeba dvoutřetinová většina.",
       false},
      {"25.2.2005", 1, "Jan Kovář", "Velto – redakce",
       "Jaro začíná: favorité, novinky a první kolo",
       "Gambrinus liga se po zimní přestávce vrací. Co čekat od jarní části?",
       "# Jarní část je tu\n\n"
       "O víkendu startuje jarní část Gambrinus ligy. Hlavními favority na titul zůstávají **Hradešín** a "
       "**Lipník**, oba týmy v zimě posílily a v přípravě prohrály jen jednou.\n\n"
       "Novinkou je zrekonstruovaná tribuna v Hořicích a také nové časy výkopů: sobotní zápasy začínají "
       "v 15:00, nedělní v 17:00.\n\n"
       "_Výsledky všech zápasů najdete v programu na stránce Výsledky fotbal._",
       true},
      {"17.3.2005", 2, "Miroslav Šedivý", "Velto – redakce",
       "Brůžek nominoval na kvalifikaci dva nováčky",
       "Trenér reprezentace Karel Brůžek povolal k březnovému dvojzápasu dvaadvacet hráčů, mezi nimi poprvé "
       "Matěje Koláře a Vojtěcha Kříže.",
       "# Nominace na kvalifikační dvojzápas\n\n"
       "**Brankáři:** Michal Pokorný (Hradešín), Petr Šimek (Lipník)\n\n"
       "**Obránci:** Roman Zeman (Lipník), Jiří Navrátil, Aleš Vaněk (oba Hradešín), Vojtěch Kříž (Bystřice), "
       "Tomáš Urban (Mostiště)\n\n"
       "**Záložníci:** Ondřej Říha, Lukáš Beneš (oba Lipník), Jakub Vlček (Hradešín), Martin Doležal (Dubnice), "
       "Matěj Kolář (Kamenice)\n\n"
       "**Útočníci:** Filip Matoušek (Bystřice), David Kopecký (Dubnice), Zdeněk Musil (Olšany)\n\n"
       "„Kolář i Kříž si pozvánku vysloužili výkony v lize. Chci vidět, jak obstojí v tréninku s nejlepšími,“ "
       "vysvětlil Brůžek.",
       true},
      {"24.3.2005", 1, "Petra Málková", "Velto – redakce",
       "Disciplinární komise potrestala Nováka a Rokytnici",
       "Záložník Dubnice Petr Novák dostal po vyloučení zákaz startu na tři zápasy, Rokytnice zaplatí pokutu za "
       "pyrotechniku.",
       "Disciplinární komise projednala případy z uplynulého kola. Petr Novák byl vyloučen za úder loktem a "
       "vynechá tři ligová utkání.\n\n"
       "FC Spartak Rokytnice dostal pokutu 50 000 Kč za pyrotechniku, kterou fanoušci odpálili v závěru domácího "
       "zápasu. Klub oznámil, že viníky se pokusí dohledat podle kamerového záznamu.",
       false},
      {"8.4.2005", 6, "Lenka Vondrová", "rozhovor pro Velto",
       "Rozhodčí Vrba: Nejtěžší je uhlídat si vlastní hlavu",
       "Jeden z nejzkušenějších ligových sudích mluví o přípravě na zápasy, o kritice i o tom, proč si nikdy "
       "nečte diskuse na internetu.",
       "**Kolik kilometrů naběháte během zápasu?**\n\n"
       "Kolem jedenácti. Rozhodčí dnes musí být stejně připravený jako hráči, jinak nestíhá a pak je daleko od "
       "situace.\n\n"
       "**Co je na pískání nejtěžší?**\n\n"
       "Uhlídat si vlastní hlavu. Když uděláte chybu, nesmíte na ni myslet dalších deset minut. _Zápas jde dál a "
       "vy musíte rozhodovat dál._\n\n"
       "**Čtete, co se o vás píše?**\n\n"
       "Zápisy z komise ano, diskuse na internetu nikdy. Tam se nic užitečného nedozvím.",
       true},
      {"21.4.2005", 3, "Miroslav Šedivý", "zahraniční agentury",
       "Valmont slaví stadion, Saint-Aubin body",
       "Olympique Valmont otevřel rozšířený stadion pro 42 000 diváků, první zápas ale prohrál.",
       "Slavnostní otevření se vydařilo jen napůl. Vyprodaný stadion sice bouřil už při nástupu, domácí hráči ale "
       "na hřišti nenašli recept na důraznou obranu soupeře.\n\n"
       "„Otevření stadionu je pro klub historický okamžik. Škoda, že jsme si ho nezpečetili výhrou,“ řekl "
       "kapitán Valmontu Sébastien Morel.",
       false},
      {"5.5.2005", 5, "Tomáš Hrubý", "Velto – redakce",
       "Žáci Lipníku pojedou na mezinárodní turnaj do Rakouska",
       "Mladší žáci FK Tatran Lipník se jako jediný český tým představí na turnaji v Grünbachu.",
       "Turnaje se zúčastní šestnáct týmů z osmi zemí. Lipník si účast vybojoval vítězstvím v regionálním "
       "halovém poháru.\n\n"
       "„Pro kluky je to obrovský zážitek. Zahrají si proti akademiím, které mají úplně jiné zázemí,“ těší se "
       "trenér žáků Libor Šimek. Tým odjíždí v pátek ráno.",
       false},
  };
  // The reference stays valid until the program ends, and later calls return the same list without
  // building it again.
  return a;
}

}  // namespace sample_data
